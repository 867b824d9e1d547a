/*
 * Sorts path texts into Windows, URI and POSIX forms and builds the keys under which folders are
 * stored. Normalising and folding are left to the host's rules; the form decides only the
 * empty-key case and whether case matters.
 */
#include "folder_view/path_key.h"

#include "common/text.h"
#include "platform/platform_adapter.h"

#include <algorithm>

namespace qf::folder_view {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_slash(char c) { return c == '/' || c == '\\'; }

bool has_uri_scheme(std::string_view text)
{
    auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(text[0]))
        return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

} // namespace

PathForm path_form(std::string_view text)
{
    // "C:" and "C:/x" are drives; "C:x" is not and ends up as POSIX.
    bool drive = text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':'
        && (text.size() == 2 || is_slash(text[2]));
    bool unc = text.size() >= 2 && is_slash(text[0]) && is_slash(text[1]);
    if (drive || unc)
        return PathForm::Windows;
    if (has_uri_scheme(text))
        return PathForm::Uri;
    return PathForm::Posix;
}

// The host's own path rules; one place decides them for every subsystem.
std::string normalize_path(platform::PathRules const& paths, std::string_view text)
{
    return paths.normalize_path(text);
}

std::string path_compare_key(platform::PathRules const& paths, std::string_view text)
{
    auto key = paths.path_compare_key(text);
    // Windows-form text made only of separators ("//", "\\\\") names no folder: its trailing backslashes
    // all go, down to the empty key.
    if (path_form(key) == PathForm::Windows && key.find_first_not_of('\\') == std::string::npos)
        return {};
    return key;
}

bool same_place(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // Asking for one form is enough, since texts that differ only in ASCII case have the same
    // form.
    return path_form(a) != PathForm::Posix && equals_ignore_ascii_case(a, b);
}

} // namespace qf::folder_view
