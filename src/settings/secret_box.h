#pragma once

// Protection of credential values for the current user: an authenticated secret-key box whose key lives in a
// per-user key file (mode 0600) in the local application data folder, outside the configuration folder, so
// a copied settings file holds nothing readable. Messages never contain a secret.

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf::settings {

// True for text in the protected form.
bool is_protected_value(std::string_view text);

// The protected form of a value; creates the key file on first use.
Result<std::string> protect_secret(std::string_view plain);

// The plain value, or nullopt when it cannot be turned back (no key, another user's key, damaged text).
std::optional<std::string> unprotect_secret(std::string_view stored);

// $XDG_DATA_HOME/com.quenfold.app/settings-secret.key
Result<std::filesystem::path> secret_key_path();

} // namespace qf::settings
