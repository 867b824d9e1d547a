#include "settings/settings_store.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_store.h"
#include "settings/file_text.h"
#include "settings/host_schema.h"
#include "settings/migrations.h"
#include "settings/pushed_keys.h"
#include "settings/secret_box.h"

#include <cstdint>
#include <set>

namespace qf::settings {

namespace {

constexpr char const* FILE_NAME = "settings.json";

// The protected text read for a credential, kept so an unchanged value is written back with the same bytes.
struct ReadProtected {
    std::string plain;
    std::string stored;
};
using ProtectedMap = std::map<std::string, ReadProtected>;

SettingsValues defaults_of(std::vector<SettingDefinition> const& schema)
{
    SettingsValues values;
    for (auto const& definition : schema)
        values[definition.key] = definition.default_value;
    return values;
}

std::optional<std::uint64_t> non_negative_integer(Json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// The keys whose values stand protected in the file: the credentials and the packs' secret rows.
std::set<std::string> protected_keys_of(std::vector<SettingDefinition> const& schema)
{
    std::set<std::string> keys;
    for (auto const& row : schema)
        if (row.secret || is_credential_key(row.key))
            keys.insert(row.key);
    return keys;
}

Result<void> save_with(std::filesystem::path const& folder, SettingsDocument const& document,
    ProtectedMap const& read, std::set<std::string> const& protected_keys)
{
    if (auto created = create_folder(folder); !created)
        return Error { "Failed to create settings directory: " + created.error().message };
    Json file = document_to_json(document);
    auto& values = file["values"];
    for (auto& [key, value] : values.items()) {
        if (!value.is_string())
            continue;
        auto const& text = value.get_ref<std::string const&>();
        // Empty values and text that is already protected (one that could not be opened) stand as they are.
        if (text.empty() || is_protected_value(text))
            continue;
        auto same = read.find(key);
        if (same != read.end() && same->second.plain == text) {
            value = same->second.stored;
            continue;
        }
        // A value read protected stays protected, even while its pack is not enabled.
        if (same == read.end() && !protected_keys.contains(key))
            continue;
        auto sealed = protect_secret(text);
        if (!sealed)
            return Error { "Failed to serialize settings: " + sealed.error().message };
        value = std::move(sealed).value();
    }
    std::string bytes;
    try {
        bytes = file.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (std::exception const& error) {
        return Error { std::string("Failed to serialize settings: ") + error.what() };
    }
    if (auto written = replace_file(folder / FILE_NAME, bytes); !written)
        return Error { "Failed to write settings: " + written.error().message };
    return {};
}

// One load-and-save cycle against the stored schema; the caller holds the store's lock. The values answered
// are then adjusted to this session (answer_of), never saved in that form.
Result<SettingsDocument> load_locked(
    Store const& store, std::filesystem::path const& folder, ProtectedMap& read)
{
    auto schema = store.stored_schema();
    auto path = folder / FILE_NAME;
    auto text = read_utf8_file(path);
    if (!text)
        return Error { "Failed to read settings: " + text.error().message };
    if (!*text) {
        SettingsDocument defaults { CURRENT_SETTINGS_VERSION, defaults_of(schema) };
        QF_TRY_VOID(save_with(folder, defaults, read, protected_keys_of(schema)));
        return defaults;
    }
    auto parsed = parse_json_text(**text);
    if (!parsed)
        return Error { "Failed to parse settings JSON: " + parsed.error().message };
    auto& root = parsed.value();
    if (!root.is_object())
        return Error { "Settings document must be a JSON object" };

    std::uint64_t version = 0;
    SettingsValues values;
    auto version_member = root.find("version");
    auto values_member = root.find("values");
    if (version_member != root.end() && values_member != root.end()) {
        auto number = non_negative_integer(*version_member);
        if (!number)
            return Error { "settings.version must be a number" };
        if (!values_member->is_object())
            return Error { "settings.values must be an object" };
        version = *number;
        for (auto& [key, value] : values_member->items())
            values[key] = std::move(value);
    } else {
        std::optional<std::uint64_t> schema_version;
        std::optional<std::uint64_t> plain_version;
        for (auto& [key, value] : root.items()) {
            if (key == "__schemaVersion")
                schema_version = non_negative_integer(value);
            else if (key == "version")
                plain_version = non_negative_integer(value);
            else if (key != "values")
                values[key] = std::move(value);
        }
        version = plain_version ? *plain_version : schema_version.value_or(0);
    }

    for (auto& [key, value] : values) {
        // Any protected value is opened, whatever its key: a pack's secret is read before its pack loads.
        if (!value.is_string() || !is_protected_value(value.get<std::string>()))
            continue;
        auto stored = value.get<std::string>();
        if (auto plain = unprotect_secret(stored)) {
            read[key] = ReadProtected { *plain, stored };
            value = std::move(*plain);
        }
        // A value that cannot be opened (another user's key, a lost key file) is kept as it stands.
    }

    if (version > CURRENT_SETTINGS_VERSION)
        return Error { "Settings schema version " + std::to_string(version) + " is newer than supported "
            + std::to_string(CURRENT_SETTINGS_VERSION) };
    if (version < CURRENT_SETTINGS_VERSION) {
        auto defaults = defaults_of(schema);
        for (auto from = static_cast<std::uint32_t>(version); from < CURRENT_SETTINGS_VERSION; ++from)
            migrate_settings_step(values, from, defaults);
    }
    SettingsDocument document { CURRENT_SETTINGS_VERSION,
        normalize_values(std::move(values), schema, store.keeps_unknown(), store.kept_keys()) };
    QF_TRY_VOID(save_with(folder, document, read, protected_keys_of(schema)));
    return document;
}

SettingsDocument answer_of(Store const& store, SettingsDocument stored)
{
    auto answered
        = normalize_values(stored.values, store.host_schema(), store.keeps_unknown(), store.kept_keys());
    // A value this session accepts is answered as it was stored: normalising it a second time would turn
    // an integer default (the drill depth's 2) into the number read back from a file (2.0) one load early.
    for (auto& [key, value] : answered)
        if (auto found = stored.values.find(key); found != stored.values.end() && found->second == value)
            value = std::move(found->second);
    return SettingsDocument { stored.version, std::move(answered) };
}

} // namespace

Result<SettingsDocument> Store::load(std::filesystem::path const& folder) const
{
    auto stored = with_store_lock(folder / FILE_NAME, [&] {
        ProtectedMap read;
        return load_locked(*this, folder, read);
    });
    if (!stored)
        return stored;
    return answer_of(*this, std::move(stored).value());
}

SettingsDocument Store::defaults() const
{
    return SettingsDocument { CURRENT_SETTINGS_VERSION, defaults_of(host_schema()) };
}

Result<Json> Store::load_value(std::string const& key) const
{
    auto folder = QF_TRY(resolve_app_config_dir());
    auto stored = QF_TRY(with_store_lock(folder / FILE_NAME, [&] {
        ProtectedMap read;
        return load_locked(*this, folder, read);
    }));
    // The value load would answer for this key, adjusted by this key's row alone.
    return normalize_value(key, stored.values, host_schema_for(key), keeps_unknown());
}

std::string SettingReader::read_string(std::string const& key) const
{
    auto value = load_value(key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool SettingReader::read_bool(std::string const& key, bool fallback) const
{
    auto value = load_value(key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

Result<SettingsDocument> Store::apply(SettingsValues patch, SettingsListeners const* listeners) const
{
    auto folder = QF_TRY(resolve_app_config_dir());
    auto patched = patch;
    auto saved = with_store_lock(folder / FILE_NAME, [&]() -> Result<SettingsDocument> {
        ProtectedMap read;
        auto document = QF_TRY(load_locked(*this, folder, read));
        // What is set now is checked against this session's choices; what is not set keeps its stored value.
        auto merged = document.values;
        for (auto& [key, value] : patch)
            merged[key] = std::move(value);
        auto checked = normalize_values(std::move(merged), host_schema(), keeps_unknown(), kept_keys());
        for (auto const& [key, value] : patch)
            if (auto found = checked.find(key); found != checked.end())
                document.values[key] = found->second;
            else
                document.values.erase(key);
        auto schema = stored_schema();
        document.values = normalize_values(std::move(document.values), schema, keeps_unknown(), kept_keys());
        QF_TRY_VOID(save_with(folder, document, read, protected_keys_of(schema)));
        return answer_of(*this, std::move(document));
    });
    if (!saved)
        return saved;
    if (listeners)
        listeners->notify(patched, saved->values);
    return saved;
}

Result<SettingsDocument> Store::apply_patch(SettingsValues patch, SettingsListeners const& listeners) const
{
    return apply(std::move(patch), &listeners);
}

Result<SettingsDocument> Store::apply_patch(SettingsValues patch) const
{
    return apply(std::move(patch), nullptr);
}

std::filesystem::path settings_file(std::filesystem::path const& config_dir)
{
    return config_dir / FILE_NAME;
}

} // namespace qf::settings
