#pragma once

// Zip archives: packing files and folders into a new archive, unpacking one into a folder with every
// entry kept inside it.

#include <optional>
#include <string>
#include <vector>

namespace qf::file_ops {

struct ArchiveResult {
    bool ok { false };
    std::string message;
    std::optional<std::string> output_path;
};

ArchiveResult compress_zip(std::vector<std::string> const& paths, std::optional<std::string> const& dest_zip);
ArchiveResult extract_zip(std::string const& zip_path, std::optional<std::string> const& dest_dir);

// The folder-relative components of an entry name, none when the name is unsafe (absolute, a drive or
// share prefix, "..", or nothing left).
std::optional<std::vector<std::string>> safe_entry_components(std::string const& name);

} // namespace qf::file_ops
