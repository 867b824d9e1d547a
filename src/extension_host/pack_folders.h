#pragma once

// The folders and files of a packs folder beside the packs themselves: removing a pack's folder, the files
// another subsystem keeps there, and the working names that installing and uninstalling leave behind.

#include "common/result.h"

#include <filesystem>
#include <string>

namespace qf::extension_host {

struct ExtensionHost;

// Removes a folder tree, a file, or a link itself (never what a link points at). Missing is success.
Result<void> remove_path_if_exists(std::filesystem::path const& path);

// True when the folder holds only files the host keeps for the pack `pack_id` (see ExtensionHost).
bool holds_only_kept_files(
    ExtensionHost const& host, std::filesystem::path const& folder, std::string const& pack_id);

// Clears the working names in the packs folder (and the store downloads in the runtime folder) of
// processes that are gone: a parked pack folder or state file whose place is empty is put back, a pack
// folder being uninstalled is dropped from the state file and deleted, the rest is deleted.
void clear_stale_working_names(std::filesystem::path const& packs_folder);

} // namespace qf::extension_host
