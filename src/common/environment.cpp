/*
 * Reads a variable once and applies the rule's checks from loosest to strictest, returning at the
 * first that settles it.
 */
#include "common/environment.h"

#include "common/text.h"

#include <cstdlib>

namespace qf {

std::optional<std::string> environment_text(std::string_view name, EnvRule rule)
{
    char const* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    if (rule == EnvRule::AsSet)
        return std::string(value);
    if (!is_valid_utf8(value))
        return std::nullopt;
    if (rule == EnvRule::Utf8)
        return std::string(value);
    auto trimmed = trim_unicode_space(value);
    // A value of white space alone counts as unset here.
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace qf
