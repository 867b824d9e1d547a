#pragma once

// Uninstalling a pack: its folder, its state entry and its dependency records go; its settings' values stay.

#include "common/result.h"

#include <string>

namespace qf::extension_host {

struct ExtensionHost;

Result<void> uninstall_pack(ExtensionHost const& host, std::string const& id);

} // namespace qf::extension_host
