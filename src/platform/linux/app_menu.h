#pragma once

// The desktop's "open" choices for a path, from the MIME associations of the installed applications, and
// launching one of them on the path.

#include "common/result.h"
#include "platform/platform_adapter.h"

#include <string>
#include <vector>

namespace qf::platform::linux_host {

using platform::AppChoice;

// The applications registered for the path's content type, the default first.
Result<std::vector<AppChoice>> app_choices_for_path(std::string const& path);

// Starts the application (its own argument vector from the desktop entry) on the path.
Result<void> launch_app_on_path(std::string const& app_id, std::string const& path);

} // namespace qf::platform::linux_host
