/*
 * Copies text from left to right, replacing percent references through the caller's lookup.
 * Replaced values are not scanned again, so a value that holds percent signs cannot start another
 * expansion.
 */
#include "platform/windows/env_expand.h"

namespace qf::platform::windows {

std::string expand_environment_strings(std::string_view text, EnvLookup const& lookup)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        auto open = text.find('%', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        auto close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        auto name = text.substr(open + 1, close - open - 1);
        std::optional<std::string> value;
        if (!name.empty())
            value = lookup(name);
        if (value) {
            out += *value;
            i = close + 1;
        } else {
            // The closing sign may open the next reference, as in %UNDEFINED%PATH%.
            out.append(text.substr(open, close - open));
            // For %UNDEFINED%PATH%, "%UNDEFINED" is copied and scanning resumes at index 10, where
            // that sign opens PATH. The closing sign lies after the opening one, so the loop still
            // advances.
            i = close;
        }
    }
    return out;
}

} // namespace qf::platform::windows
