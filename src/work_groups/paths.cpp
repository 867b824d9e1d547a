#include "work_groups/paths.h"

#include "common/text.h"
#include "platform/platform_adapter.h"

#include <unordered_set>

namespace qf::work_groups {

std::string normalize_path(std::string_view path)
{
    return platform::host<platform::PathRules>().normalize_path(path);
}

std::string path_compare_key(std::string_view path)
{
    return platform::host<platform::PathRules>().path_compare_key(path);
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
