#pragma once

// The program's one reading of environment variables. Each caller names the rule its value follows.

#include <optional>
#include <string>
#include <string_view>

namespace qf {

enum class EnvRule {
    AsSet, // any value that is set, as it is (an empty one too)
    Utf8, // a set value that is valid UTF-8, as it is
    Utf8Trimmed, // a set, valid UTF-8 value without Unicode white space at its ends, when any text is left
};

std::optional<std::string> environment_text(std::string_view name, EnvRule rule);

} // namespace qf
