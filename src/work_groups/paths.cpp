#include "work_groups/paths.h"

#include "common/text.h"

#include <unordered_set>

namespace qf::work_groups {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_sep(char c) { return c == '/' || c == '\\'; }

bool is_windows_form(std::string_view t)
{
    if (t.size() >= 2 && is_ascii_alpha(t[0]) && t[1] == ':')
        return true;
    return t.size() >= 2 && is_sep(t[0]) && is_sep(t[1]);
}

bool is_uri(std::string_view t)
{
    auto colon = t.find("://");
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(t[0]))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = t[i];
        if (!(is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return true;
}

// Decodes the code point that starts at i (or ends just before end); 0xFFFD for broken bytes.
char32_t decode_at(std::string_view t, size_t i, size_t& length)
{
    auto c = static_cast<unsigned char>(t[i]);
    if (c < 0x80) {
        length = 1;
        return c;
    }
    size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (n == 1 || i + n > t.size()) {
        length = 1;
        return 0xFFFD;
    }
    char32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    length = n;
    return cp;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

} // namespace

std::string trim_unicode(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        size_t len;
        if (!is_white_space(decode_at(text, begin, len)))
            break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        size_t len;
        if (!is_white_space(decode_at(text, start, len)) || start + len != end)
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string normalize_path(std::string_view path)
{
    std::string t = trim_unicode(path);
    if (t.empty())
        return t;
    if (is_windows_form(t)) {
        for (auto& c : t)
            if (c == '/')
                c = '\\';
        while (t.size() > 3 && t.back() == '\\')
            t.pop_back();
        return t;
    }
    if (is_uri(t)) {
        while (!t.empty() && t.back() == '/')
            t.pop_back();
        return t;
    }
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    return t;
}

std::string path_compare_key(std::string_view path)
{
    auto n = normalize_path(path);
    if (is_windows_form(n) || is_uri(n))
        return ascii_lower(n);
    return n;
}

std::vector<std::string> dedupe_paths_by_key(std::vector<std::string> const& paths)
{
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (auto const& path : paths) {
        auto n = normalize_path(path);
        auto k = path_compare_key(n);
        if (k.empty() || !seen.insert(k).second)
            continue;
        out.push_back(std::move(n));
    }
    return out;
}

bool path_matches_any(std::string_view path, std::vector<std::string> const& paths)
{
    auto key = path_compare_key(path);
    if (key.empty())
        return false;
    for (auto const& p : paths)
        if (path_compare_key(p) == key)
            return true;
    return false;
}

std::string path_last_component(std::string_view path)
{
    std::string t(path);
    for (auto& c : t)
        if (c == '\\')
            c = '/';
    while (!t.empty() && t.back() == '/')
        t.pop_back();
    auto slash = t.rfind('/');
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

} // namespace qf::work_groups
