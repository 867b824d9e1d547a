/*
 * Wraps the host's path rules and builds list helpers on them. Paths are compared by key, never by
 * raw text, so two spellings with one key count as the same folder.
 */
#include "work_groups/paths.h"

#include "common/text.h"
#include "platform/platform_adapter.h"

#include <unordered_set>

namespace qf::work_groups {

std::string normalize_path(platform::PathRules const& rules, std::string_view path)
{
    return rules.normalize_path(path);
}

std::string path_compare_key(platform::PathRules const& rules, std::string_view path)
{
    return rules.path_compare_key(path);
}

std::vector<std::string> dedupe_paths_by_key(
    platform::PathRules const& rules, std::vector<std::string> const& paths)
{
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (auto const& path : paths) {
        // The key is taken from the normal form, and that form, not the caller's spelling, is what
        // goes out.
        auto n = normalize_path(rules, path);
        auto k = path_compare_key(rules, n);
        if (k.empty() || !seen.insert(k).second)
            continue;
        out.push_back(std::move(n));
    }
    return out;
}

bool path_matches_any(
    platform::PathRules const& rules, std::string_view path, std::vector<std::string> const& paths)
{
    auto key = path_compare_key(rules, path);
    // Without this exit a blank path would match a blank entry.
    if (key.empty())
        return false;
    for (auto const& p : paths)
        if (path_compare_key(rules, p) == key)
            return true;
    return false;
}

std::string path_last_component(std::string_view path)
{
    std::string t(path);
    for (auto& c : t)
        if (c == '\\')
            c = '/';
    // "C:\a\b\" becomes "C:/a/b" and yields "b"; "/" is stripped to nothing and yields an empty
    // text.
    while (!t.empty() && t.back() == '/')
        t.pop_back();
    auto slash = t.rfind('/');
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

} // namespace qf::work_groups
