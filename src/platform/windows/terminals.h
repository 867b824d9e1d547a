#pragma once

// Windows terminals: the catalogue, detection, and the command lines that open each one in a folder.

#include "platform/platform_adapter.h"
#include "platform/windows/host_view.h"
#include "platform/windows/tools.h"

#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::windows {

std::vector<CatalogueRow> const& terminal_catalogue();

std::vector<DetectedApp> detect_terminals(HostView const& host);

// The arguments that open terminal `id` in `folder` ("/" becomes "\" in the folder text).
std::vector<std::string> terminal_arguments(std::string_view id, std::string_view folder);

// One parameter text for an elevated start: quotes doubled, an argument with a space or quote quoted;
// backslashes before a quote are doubled so they stay backslashes.
std::string elevated_parameters(std::vector<std::string> const& arguments);

} // namespace qf::platform::windows
