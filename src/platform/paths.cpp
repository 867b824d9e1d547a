/*
 * Classifies path text by its form and trims or looks up names accordingly. The two form checks
 * read characters without touching the disk; the trimming asks both to choose how much white space
 * may go, and the program lookup hands over to the process helpers.
 */
#include "platform/paths.h"

#include "common/process.h"
#include "common/text.h"

namespace qf::platform {

namespace {

bool is_ascii_alnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

bool looks_like_uri_scheme(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool ok = is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || (i > 0 && c == '_');
        if (!ok)
            return false;
    }
    return text.size() >= colon + 3 && text[colon + 1] == '/' && text[colon + 2] == '/';
}

bool is_windows_form(std::string_view text)
{
    if (text.size() >= 2) {
        char c = text[0];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter && text[1] == ':')
            return true;
        if ((text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/'))
            return true;
    }
    return false;
}

std::optional<std::filesystem::path> find_in_path(std::string_view name)
{
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    return process::find_program(std::string(name));
}

std::string_view trim_path_text(std::string_view text)
{
    auto trimmed = trim_unicode_space(text);
    if (trimmed.empty() || is_windows_form(trimmed) || looks_like_uri_scheme(trimmed))
        return trimmed;
    // Keep the original end; drop the leading white space only where a "/" follows it.
    auto start = static_cast<size_t>(trimmed.data() - text.data());
    // "  /tmp/a " gives "/tmp/a " with its last blank kept, while " a/b" comes back whole, since a
    // relative name may begin with a blank.
    auto rest = text.substr(start);
    return rest.starts_with('/') ? rest : text;
}

} // namespace qf::platform
