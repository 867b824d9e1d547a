#pragma once

// Installing a pack from a folder or a zip archive: staged beside the packs and moved into place in one
// rename, the folder it replaces parked until then.

#include "common/result.h"
#include "extension_host/registry.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qf::extension_host {

struct ExtensionHost;

struct PackInstallResult {
    bool success { false };
    std::optional<PackStatus> pack;
    std::optional<std::string> error;
};

PackInstallResult install_pack_from_source(ExtensionHost const& host, std::string const& source_path);
// With take_source the folder is moved into place instead of copied (it must be in the packs folder).
Result<PackStatus> commit_pack_directory(ExtensionHost const& host, std::filesystem::path const& host_dir,
    std::filesystem::path const& source_folder, bool take_source = false);
Result<void> copy_dir_recursive(
    std::filesystem::path const& source, std::filesystem::path const& destination);

} // namespace qf::extension_host
