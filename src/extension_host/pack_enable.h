#pragma once

// Enabling and disabling an installed pack: its state entry and its dependency record change together.

#include "common/result.h"

#include <string>

namespace qf::extension_host {

struct ExtensionHost;

Result<void> set_pack_enabled(ExtensionHost const& host, std::string const& id, bool enabled);

} // namespace qf::extension_host
