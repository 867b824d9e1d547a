#pragma once

// The Windows expansion of %NAME% references: a defined name (compared without regard to case) is
// replaced by its value; undefined names and stray percent signs stay exactly as written.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qf::platform::windows {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

std::string expand_environment_strings(std::string_view text, EnvLookup const& lookup);

} // namespace qf::platform::windows
