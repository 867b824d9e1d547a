/*
 * Turns the built-in setting definitions into the schema for the current host and fits stored
 * values to a schema. Built-in rows pass through adjust_settings_schema, then Store::host_schema
 * appends the overlay definitions whose keys are not built in. normalize_values and
 * normalize_value coerce values against such a list, for a whole map or a single key. The
 * overlay's definitions, kept keys and waiting flag are shared state, accessed here under
 * m_overlay_mutex.
 */
#include "settings/host_schema.h"

#include "common/json_full.h"
#include "platform/platform_adapter.h"
#include "settings/settings_store.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace qf::settings {

namespace {

void remove_value(std::optional<std::vector<std::string>>& values, std::string const& unwanted)
{
    if (!values)
        return;
    std::erase(*values, unwanted);
}

// Returns the value when it fits the definition's kind and the default otherwise, so bad stored
// data never raises an error. The default itself is not checked against the kind, except for
// Boolean.
Json coerce(Json value, SettingDefinition const& definition)
{
    auto const& fallback = definition.default_value;
    switch (definition.value_kind) {
    case SettingValueKind::Boolean:
        if (value.is_boolean())
            return value;
        // Guarantees a boolean even when the definition's default is of another kind.
        return fallback.is_boolean() ? fallback : Json(false);
    case SettingValueKind::String:
        return value.is_string() ? value : fallback;
    case SettingValueKind::Number:
        if (value.is_number()) {
            auto number = value.get<double>();
            // Numbers come out as doubles, so a stored 3 becomes 3.0; an infinity or NaN gives way
            // to the default.
            if (std::isfinite(number))
                return Json(number);
        }
        return fallback;
    case SettingValueKind::StringArray: {
        if (!value.is_array())
            return fallback;
        Json out = Json::array();
        // Bad elements are dropped one by one instead of rejecting the array: ["a", 1, "b"]
        // becomes ["a", "b"], and [1] becomes an empty array, not the default.
        for (auto& item : value)
            if (item.is_string())
                out.push_back(std::move(item));
        return out;
    }
    case SettingValueKind::Enum:
        // An enum definition without a list of allowed values accepts nothing and yields its
        // default.
        if (value.is_string() && definition.enum_values) {
            auto const& allowed = *definition.enum_values;
            if (std::find(allowed.begin(), allowed.end(), value.get_ref<std::string const&>())
                != allowed.end())
                return value;
        }
        return fallback;
    }
    return fallback;
}

} // namespace

Json document_to_json(SettingsDocument const& document)
{
    Json values = Json::object();
    for (auto const& [key, value] : document.values)
        values[key] = value;
    Json out = Json::object();
    out["version"] = document.version;
    out["values"] = std::move(values);
    return out;
}

std::vector<std::string> preview_provider_options(bool quick_look_preview, bool peek_preview)
{
    std::vector<std::string> options { "auto" };
    if (quick_look_preview)
        options.emplace_back("quicklook");
    if (peek_preview)
        options.emplace_back("peek");
    options.emplace_back("builtin");
    options.emplace_back("off");
    return options;
}

std::vector<SettingDefinition> adjust_settings_schema(
    std::vector<SettingDefinition> rows, platform::PlatformCapabilities const& caps)
{
    for (auto& row : rows) {
        row.hidden = false;
        // With no OS name the capabilities are not applied: the row is made visible and keeps its
        // options, default and description.
        if (caps.os.empty())
            continue;
        if (row.key == "core.closeBehavior") {
            if (!caps.system_tray)
                remove_value(row.enum_values, "tray");
        } else if (row.key == "core.launchAtStartup" || row.key == "core.launchAtStartupHidden") {
            // One autostart mechanism is enough to show the rows, but a store build hides them
            // whatever the mechanisms say.
            if (caps.store_build || (!caps.registry_autostart && !caps.native_autostart))
                row.hidden = true;
        } else if (row.key == "core.everythingPreferred") {
            if (caps.global_search_engine != "everything") {
                row.hidden = true;
                // The row stays in the schema while hidden, so a missing value is still filled in,
                // now with false.
                row.default_value = false;
            }
        } else if (row.key == "preview.externalProvider") {
            row.enum_values = preview_provider_options(caps.quick_look_preview, caps.peek_preview);
            if (!caps.peek_preview)
                row.description
                    = "Space uses the system Quick Look when available, then the built-in preview "
                      "pane. Peek is Windows-only.";
        } else if (row.key == "core.fileDoubleClickAction") {
            if (!caps.native_open_with_dialog)
                remove_value(row.enum_values, "openWithDialog");
        }
    }
    return rows;
}

Store::Store(platform::HostInfo const& info)
    : m_info(info)
{
}

// Swaps all three members under one lock, so no reader finds new definitions while the waiting
// flag is still set.
void Store::replace_overlay(
    std::map<std::string, SettingDefinition> definitions, std::set<std::string> kept_keys)
{
    std::scoped_lock lock(m_overlay_mutex);
    m_definitions = std::move(definitions);
    m_kept_keys = std::move(kept_keys);
    m_awaiting = false;
}

// Leaves the current definitions and kept keys in place; keeps_unknown answers true until the next
// replace_overlay.
void Store::await_overlay()
{
    std::scoped_lock lock(m_overlay_mutex);
    m_awaiting = true;
}

bool Store::keeps_unknown() const
{
    std::scoped_lock lock(m_overlay_mutex);
    return m_awaiting;
}

std::set<std::string> Store::kept_keys() const
{
    std::scoped_lock lock(m_overlay_mutex);
    return m_kept_keys;
}

std::vector<SettingDefinition> Store::host_schema(platform::PlatformCapabilities const& capabilities) const
{
    auto rows = adjust_settings_schema(build_settings_schema(), capabilities);
    std::vector<std::string> built_in;
    built_in.reserve(rows.size());
    for (auto const& row : rows)
        built_in.push_back(row.key);
    // Sorted for the binary search below; the rows keep their own order. A built-in row wins over
    // an overlay definition with the same key.
    std::sort(built_in.begin(), built_in.end());
    // Locked only now, so building and adjusting the rows does not hold up other threads.
    std::scoped_lock lock(m_overlay_mutex);
    for (auto const& [key, definition] : m_definitions)
        if (!std::binary_search(built_in.begin(), built_in.end(), key))
            rows.push_back(definition);
    return rows;
}

std::vector<SettingDefinition> Store::host_schema() const { return host_schema(m_info.capabilities()); }

// Returns the whole schema, not one row; the key only decides whether the desktop is probed. For
// other keys the core.closeBehavior row lacks "tray", so that row should not be read from the
// result.
std::vector<SettingDefinition> Store::host_schema_for(std::string_view key) const
{
    // The system tray is the one probed fact the adjustment reads; shell icons it does not read.
    if (key == "core.closeBehavior")
        return host_schema();
    return host_schema(m_info.capabilities_without_probes());
}

// Forces both facts to true so that "tray" and "openWithDialog" remain allowed values. Values
// normalized against this schema keep such a choice on a host that cannot offer it, where
// host_schema would let coerce replace it with the default.
std::vector<SettingDefinition> Store::stored_schema() const
{
    auto capabilities = m_info.capabilities_without_probes();
    capabilities.system_tray = true;
    capabilities.native_open_with_dialog = true;
    return host_schema(capabilities);
}

SettingsValues normalize_values(SettingsValues input, std::vector<SettingDefinition> const& schema,
    bool keep_unknown, std::set<std::string> const& kept_keys)
{
    // A later definition with the same key counts.
    std::map<std::string, SettingDefinition const*> by_key;
    for (auto const& definition : schema)
        by_key[definition.key] = &definition;
    SettingsValues output;
    // Each definition takes its value out of the input or supplies its default, so the output has
    // one member per schema key.
    for (auto const& [key, definition] : by_key) {
        auto found = input.find(key);
        if (found == input.end()) {
            output.emplace(key, definition->default_value);
            continue;
        }
        output.emplace(key, coerce(std::move(found->second), *definition));
        // The value has been moved from, and erasing it leaves in the input just the keys outside
        // the schema, which the step below relies on.
        input.erase(found);
    }
    // Leftover keys are carried over as they are, since no definition exists to coerce them. While
    // unknown keys are kept, kept_keys makes no difference.
    if (keep_unknown)
        output.merge(input);
    else
        for (auto& [key, value] : input)
            if (kept_keys.contains(key))
                output.emplace(key, std::move(value));
    return output;
}

// Handles a single key without building the map of definitions. The input is left untouched, so
// the stored value is copied before coercion.
Json normalize_value(std::string const& key, SettingsValues const& input,
    std::vector<SettingDefinition> const& schema, bool keep_unknown)
{
    SettingDefinition const* definition = nullptr;
    for (auto const& row : schema) // a later definition with the same key counts
        if (row.key == key)
            definition = &row;
    auto found = input.find(key);
    if (!definition)
        return keep_unknown && found != input.end() ? found->second : Json(nullptr);
    if (found == input.end())
        return definition->default_value;
    return coerce(found->second, *definition);
}

} // namespace qf::settings
