#pragma once

// The start-up load of the packs folder.

#include <filesystem>

namespace qf::extension_host {

struct ExtensionHost;

// Fills the registry from <config>/feature-packs, clears stale working names, prunes orphaned dependency
// records and rebuilds the settings overlay. Failures are printed; a single bad pack becomes a crashed entry.
void load_from_disk(ExtensionHost const& host, std::filesystem::path const& config_folder);

} // namespace qf::extension_host
