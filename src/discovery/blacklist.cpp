/*
 * Keeps the list of excluded folders and removes search hits that are such a folder or lie below
 * one. The stored setting passes through load, load_from and set, which cleans it and replaces the
 * list as a whole. The filter works on a list handed to it, and normalises entries and hits alike
 * so that their spellings can be compared.
 */
#include "discovery/blacklist.h"

#include "common/json_full.h"
#include "common/text.h"
#include "platform/platform_adapter.h"
#include "settings/settings_store.h"

#include <unordered_set>

namespace qf::discovery {

std::string normalize_blacklist_path(platform::PathRules const& rules, std::string_view path)
{
    auto text = std::string(trim_unicode_space(path));
    // The filter expects the separator right after the entry, so none may remain at its end: "
    // /home/me/docs// " reaches the rules as "/home/me/docs".
    while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return rules.normalize_path(text);
}

std::vector<std::string> DiscoveryBlacklist::set(
    platform::PathRules const& rules, std::vector<std::string> const& paths)
{
    std::vector<std::string> result;
    // Duplicates by ASCII case, found in one pass: the first spelling is kept.
    std::unordered_set<std::string> seen;
    for (auto const& path : paths) {
        auto entry = normalize_blacklist_path(rules, path);
        if (entry.empty())
            continue;
        if (seen.insert(ascii_lower(entry)).second)
            result.push_back(std::move(entry));
    }
    // Locked just for the swap; the normalising above works on local data and does not hold up
    // readers.
    std::lock_guard lock(m_mutex);
    m_list = result;
    return result;
}

std::vector<std::string> DiscoveryBlacklist::current() const
{
    std::lock_guard lock(m_mutex);
    return m_list;
}

void DiscoveryBlacklist::load_from(platform::PathRules const& rules, std::optional<Json> const& value)
{
    if (!value)
        return;
    std::vector<std::string> paths;
    if (value->is_array()) {
        for (auto const& element : *value) {
            if (element.is_string())
                paths.push_back(element.get<std::string>());
        }
    }
    (void)set(rules, paths);
}

void DiscoveryBlacklist::load(platform::PathRules const& rules, settings::SettingReader const& settings)
{
    auto value = settings.load_value("core.discoveryBlacklist");
    load_from(rules, value ? std::optional<Json>(std::move(value).value()) : std::nullopt);
}

std::vector<DiscoveryHit> filter_hits_by_blacklist(platform::PathRules const& rules,
    std::vector<DiscoveryHit> hits, std::vector<std::string> const& blacklist)
{
    if (blacklist.empty())
        return hits;
    std::vector<std::string> keys;
    for (auto const& entry : blacklist)
        keys.push_back(ascii_lower(normalize_blacklist_path(rules, entry)));
    std::vector<DiscoveryHit> kept;
    for (auto& hit : hits) {
        auto h = ascii_lower(normalize_blacklist_path(rules, hit.path));
        bool excluded = false;
        for (auto const& e : keys) {
            // The character after the prefix must be a separator: "/data/work" excludes
            // "/data/work/a.txt" but keeps "/data/workshop", which has 's' at index 10. The size
            // test comes first so that this index exists.
            if (h == e
                || (h.size() > e.size() && h.starts_with(e) && (h[e.size()] == '/' || h[e.size()] == '\\'))) {
                excluded = true;
                break;
            }
        }
        if (!excluded)
            kept.push_back(std::move(hit));
    }
    return kept;
}

} // namespace qf::discovery
