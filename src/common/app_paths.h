#pragma once

// Per-user folders of the program. Nothing is cached and nothing is created here: callers that write
// create what they need.

#include "common/result.h"

#include <filesystem>

namespace qf {

inline constexpr char const* APP_IDENTIFIER = "com.quenfold.app";

// The user's home folder: HOME, else the password database.
Result<std::filesystem::path> home_dir();

// $XDG_CONFIG_HOME/com.quenfold.app, with ~/.config when XDG_CONFIG_HOME is unset, empty or relative.
// Error text: "Failed to resolve app config dir: unknown path".
Result<std::filesystem::path> resolve_app_config_dir();

// $XDG_DATA_HOME/com.quenfold.app (local application data), ~/.local/share by default.
Result<std::filesystem::path> resolve_app_data_dir();

// A private (0700) per-user folder for runtime files: $XDG_RUNTIME_DIR, else
// $XDG_CACHE_HOME/com.quenfold.app/run. Created when missing.
Result<std::filesystem::path> resolve_runtime_dir();

} // namespace qf
