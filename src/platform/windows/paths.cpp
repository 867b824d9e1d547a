/*
 * Reduces path text to one spelling and, separately, extracts volume roots and computer names.
 * path_compare_key builds on normalize_path, so it ignores ASCII case on top of the separator
 * rules applied there. The functions share no state, and a result says nothing about whether the
 * path exists.
 */
#include "platform/windows/paths.h"

#include "common/text.h"
#include "platform/paths.h"

#include <algorithm>
#include <vector>

namespace qf::platform::windows {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_slash(char c) { return c == '/' || c == '\\'; }

std::string to_backslashes(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

} // namespace

std::string normalize_path(std::string_view text)
{
    auto t = trim_unicode_space(text);
    if (t.empty())
        return {};
    auto n = t.size();
    bool drive = n >= 2 && is_ascii_letter(t[0]) && t[1] == ':';
    bool rooted = drive ? (n == 2 || is_slash(t[2]))
                        : (n >= 2 && ((t[0] == '\\' && t[1] == '\\') || (t[0] == '/' && t[1] == '/')));
    // Rooted text is settled before the URI test, so "C:/data" never reaches it and has its
    // slashes turned.
    if (rooted) {
        auto out = to_backslashes(t);
        if (out.size() == 3 && drive)
            return out;
        // Stopping at three characters protects the root: "C:\\" shrinks to "C:\", not to "C:".
        while (out.size() >= 4 && out.back() == '\\')
            out.pop_back();
        return out;
    }
    if (looks_like_uri_scheme(t)) {
        std::string out(t);
        while (!out.empty() && out.back() == '/')
            out.pop_back();
        return out;
    }
    auto out = to_backslashes(t);
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

std::string path_compare_key(std::string_view text) { return ascii_lower(normalize_path(text)); }

std::optional<std::string> volume_root_of_path(std::string_view text)
{
    auto t = to_backslashes(trim_view(text));
    if (t.size() >= 2 && t[0] == '\\' && t[1] == '\\') {
        std::vector<std::string> parts;
        std::size_t at = 2;
        while (at <= t.size() && parts.size() < 2) {
            auto next = t.find('\\', at);
            auto part = t.substr(at, next == std::string::npos ? std::string::npos : next - at);
            // Empty parts are skipped, so doubled separators do no harm: "\\srv\\docs\x" still
            // yields "\\srv\docs\".
            if (!part.empty())
                parts.push_back(part);
            if (next == std::string::npos)
                break;
            at = next + 1;
        }
        if (parts.size() < 2)
            return std::nullopt;
        return "\\\\" + parts[0] + "\\" + parts[1] + "\\";
    }
    if (t.size() >= 2 && t[1] == ':') {
        char letter = t[0];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        return std::string(1, letter) + ":\\";
    }
    return std::nullopt;
}

std::vector<std::string> network_computer_names(std::vector<std::string> const& parsing_names)
{
    std::vector<std::string> out;
    for (auto const& name : parsing_names) {
        if (name.size() < 2 || name[0] != '\\' || name[1] != '\\')
            continue;
        // The search starts after the two leading backslashes but counts from the start of the
        // name, so 2 comes off the length: "\\PC1\x" has end 5 and gives three characters.
        auto end = name.find('\\', 2);
        auto computer
            = trim(std::string_view(name).substr(2, end == std::string::npos ? std::string::npos : end - 2));
        if (!computer.empty())
            out.push_back(std::move(computer));
    }
    // unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace qf::platform::windows
