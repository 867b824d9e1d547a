#include "work_groups/paths.h"

#include "common/text.h"
#include "platform/platform_adapter.h"

#include <unordered_set>

namespace qf::work_groups {

namespace {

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
    return platform::platform_adapter().normalize_path(path);
}

std::string path_compare_key(std::string_view path)
{
    return platform::platform_adapter().path_compare_key(path);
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
