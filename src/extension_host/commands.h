#pragma once

// The extension host's IPC commands, the JSON forms they answer with, and its start-up load.

#include "common/json.h"
#include "extension_host/pack_fs.h"

namespace qf::ipc {
class CommandTable;
}

namespace qf::extension_host {

// The commands work on `host`, which outlives the table.
void register_commands(ipc::CommandTable& table, ExtensionHost const& host);

// Resolves the configuration folder and loads the packs into `host` (once, before the first settings read
// that should see pack settings; the settings store's await_overlay keeps their values until then).
void load_extension_host_at_startup(ExtensionHost const& host);

Json pack_status_json(PackStatus const& status);
Json contributions_json(FeaturePackContributions const& contributions);
Json install_result_json(PackInstallResult const& result);

} // namespace qf::extension_host
