#pragma once

// The enabled-state file of a packs folder (feature-packs/state.json): which installed packs are enabled.

#include "common/json_store.h"
#include "common/result.h"
#include "extension_host/registry.h"

#include <filesystem>
#include <map>
#include <string>

namespace qf::extension_host {

struct PackStateFile {
    std::map<std::string, bool> enabled;
};

// The state file of a packs folder: an empty state when it does not exist.
Result<PackStateFile> read_pack_state(std::filesystem::path const& packs_folder);
// Replaces the state file in one rename. A caller that changes what it read holds lock_pack_state.
Result<void> write_pack_state(std::filesystem::path const& packs_folder, PackStateFile const& state);
// The lock of the state file, held around every read-change-write of it: by this process's threads and
// by the other processes of the program alike (the enable, install, uninstall and load of each).
StoreLock lock_pack_state(std::filesystem::path const& packs_folder);
// The state as a writer may change it (the caller holds lock_pack_state). A file that cannot be parsed is
// kept aside and rebuilt, from what of it still reads and the packs the registry knows as enabled or
// disabled; a file that cannot be read fails, and nothing is overwritten.
Result<PackStateFile> read_pack_state_for_change(
    PackRegistry& registry, std::filesystem::path const& packs_folder);
// The indented text written to state.json.
std::string pack_state_text(PackStateFile const& state);

} // namespace qf::extension_host
