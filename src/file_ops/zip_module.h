#pragma once

// Packing and unpacking go through libzip (and the compression and crypto libraries it brings), in a module
// of their own, loaded on the first archive command.

#include "file_ops/archive.h"

namespace qf::file_ops {

struct ZipModule {
    ArchiveResult (*compress_zip)(
        std::vector<std::string> const& paths, std::optional<std::string> const& dest_zip);
    ArchiveResult (*extract_zip)(std::string const& zip_path, std::optional<std::string> const& dest_dir);
    ZipOpened (*open_zip_reader)(std::string const& zip_path);
};

inline constexpr char const* ZIP_MODULE_FILE = "libqf-zip.so";

} // namespace qf::file_ops

// The module's one exported symbol.
extern "C" qf::file_ops::ZipModule const* qf_zip_module_v1();
