#include "extension_host/pack_fs.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_store.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "common/working_names.h"
#include "file_ops/archive.h"
#include "settings/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qf::extension_host {

namespace fs = std::filesystem;

namespace {

// Installations are serialised: two of one id would share the staging and parked names, which are this
// process's on disk (so the lock is process-wide by nature).
std::mutex s_install_mutex;

void report(std::string const& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string pid_text() { return std::to_string(::getpid()); }

std::string millis_text()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return std::to_string(ms < 0 ? 0 : ms);
}

bool exists_unfollowed(fs::path const& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool is_dir_followed(fs::path const& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_file_followed(fs::path const& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

Result<void> rename_path(fs::path const& from, fs::path const& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        return Error { os_error_text(ec.value()) };
    return {};
}

void remove_quietly(fs::path const& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

} // namespace

// ---- State file ----

namespace {

fs::path state_path(fs::path const& packs_folder) { return packs_folder / "state.json"; }

// The text of the state file: none when it does not exist; an error only when it cannot be read.
Result<std::optional<std::string>> read_state_text(fs::path const& path)
{
    std::error_code ec;
    (void)fs::status(path, ec);
    if (ec)
        return std::optional<std::string> {};
    auto text = read_whole_file(path);
    if (!text)
        return Error { "Failed to read pack state at " + path_to_utf8(path) + ": " + text.error().message };
    return std::optional<std::string> { std::move(*text) };
}

// The state a text holds, or why it does not hold one. Content that is not UTF-8 is damage like any other.
Result<PackStateFile> parse_pack_state(fs::path const& path, std::string const& text)
{
    if (!is_valid_utf8(text))
        return Error { "Failed to read pack state at " + path_to_utf8(path)
            + ": stream did not contain valid UTF-8" };
    auto parse = [&]() -> Result<PackStateFile> {
        NodeReader reader(NodeReader::Positions::Include);
        auto root = QF_TRY(read_json_tree(text, { .duplicates = JsonDuplicates::Keep }));
        QF_TRY_VOID(reader.object(root, "struct PackStateFile"));
        PackStateFile state;
        bool seen = false;
        for (auto const& [key, value] : root.members) {
            if (key != "enabled")
                continue;
            if (seen)
                return reader.fail(value, "duplicate field `enabled`");
            seen = true;
            QF_TRY_VOID(reader.object(value, "a map"));
            for (auto const& [id, flag] : value.members)
                state.enabled[id] = QF_TRY(reader.boolean(flag)); // a repeated id keeps its last value
        }
        return state;
    };
    auto state = parse();
    if (!state)
        return Error { "Failed to parse pack state: " + state.error().message };
    return state;
}

// What a damaged state file still tells: the switches of the JSON value it begins with (a complete value
// followed by stray bytes is what an interrupted or interleaved write of an older version left).
PackStateFile salvage_pack_state(std::string const& text)
{
    PackStateFile state;
    Json value;
    try {
        std::istringstream in(text);
        in >> value;
    } catch (std::exception const&) {
        return state;
    }
    if (!value.is_object() || !value.contains("enabled") || !value["enabled"].is_object())
        return state;
    for (auto const& [id, flag] : value["enabled"].items())
        if (flag.is_boolean())
            state.enabled[id] = flag.get<bool>();
    return state;
}

// Keeps a state file that cannot be parsed aside and writes its rebuilt form: what of it still reads,
// then the switch of every pack the registry knows as enabled or disabled. Never a pack left unknown
// for want of a readable state. The caller holds the state lock.
Result<PackStateFile> rebuild_pack_state(
    PackRegistry& registry, fs::path const& packs_folder, std::string const& text, Error const& damage)
{
    auto path = state_path(packs_folder);
    auto state = salvage_pack_state(text);
    registry.with_statuses([&](StatusMap& statuses) {
        for (auto const& [id, status] : statuses)
            if (status.state == PackState::Enabled || status.state == PackState::Disabled)
                state.enabled.try_emplace(id, status.state == PackState::Enabled);
    });
    auto aside = QF_TRY(keep_aside(path));
    QF_TRY_VOID(write_pack_state(packs_folder, state));
    report("extension host: " + damage.message + "; the file is kept as " + path_to_utf8(aside)
        + " and the pack state rebuilt");
    return state;
}

} // namespace

Result<PackStateFile> read_pack_state(fs::path const& packs_folder)
{
    auto path = state_path(packs_folder);
    auto text = QF_TRY(read_state_text(path));
    if (!text)
        return PackStateFile {};
    return parse_pack_state(path, *text);
}

StoreLock lock_pack_state(fs::path const& packs_folder) { return StoreLock(state_path(packs_folder)); }

Result<PackStateFile> read_pack_state_for_change(PackRegistry& registry, fs::path const& packs_folder)
{
    auto path = state_path(packs_folder);
    auto text = QF_TRY(read_state_text(path));
    if (!text)
        return PackStateFile {};
    auto state = parse_pack_state(path, *text);
    if (!state)
        return rebuild_pack_state(registry, packs_folder, *text, state.error());
    return state;
}

std::string pack_state_text(PackStateFile const& state)
{
    std::string out = "{\n  \"enabled\": ";
    if (state.enabled.empty()) {
        out += "{}";
    } else {
        out += "{\n";
        size_t i = 0;
        for (auto const& [id, flag] : state.enabled) {
            out += "    " + Json(id).dump() + ": " + (flag ? "true" : "false");
            out += ++i < state.enabled.size() ? ",\n" : "\n";
        }
        out += "  }";
    }
    return out + "\n}";
}

Result<void> write_pack_state(fs::path const& packs_folder, PackStateFile const& state)
{
    std::error_code ec;
    fs::create_directories(packs_folder, ec);
    if (ec)
        return Error { "Failed to create feature-packs directory: " + os_error_text(ec.value()) };
    // Replaced in one rename, so a reader (in any process) sees the old state or the new one, never none.
    return replace_file(state_path(packs_folder), pack_state_text(state),
        ReplaceFile { .error_prefix = "Failed to write pack state staging file: ",
            .commit_error_prefix = "Failed to commit pack state: " });
}

Result<void> remove_path_if_exists(fs::path const& path)
{
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) {
        if (!ec || ec == std::errc::no_such_file_or_directory || status.type() == fs::file_type::not_found)
            return {};
        return Error { "Failed to stat path " + path_to_utf8(path) + ": " + os_error_text(ec.value()) };
    }
    if (status.type() == fs::file_type::directory) {
        fs::remove_all(path, ec);
        if (ec)
            return Error { "Failed to remove directory " + path_to_utf8(path) + ": "
                + os_error_text(ec.value()) };
        return {};
    }
    fs::remove(path, ec);
    if (ec)
        return Error { "Failed to remove file " + path_to_utf8(path) + ": " + os_error_text(ec.value()) };
    return {};
}

// ---- Settings overlay ----

namespace {

settings::SettingValueKind value_kind_of(ConfigKind kind)
{
    switch (kind) {
    case ConfigKind::Number:
        return settings::SettingValueKind::Number;
    case ConfigKind::Boolean:
        return settings::SettingValueKind::Boolean;
    case ConfigKind::Enum:
        return settings::SettingValueKind::Enum;
    case ConfigKind::String:
    case ConfigKind::Secret:
        return settings::SettingValueKind::String;
    }
    return settings::SettingValueKind::String;
}

Json number_default(std::string_view text)
{
    if (text.empty())
        return Json(0);
    auto body = text;
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-' || body.front() == '+')
            return Json(0);
    }
    double value = 0;
    auto parsed = std::from_chars(body.data(), body.data() + body.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != body.data() + body.size() || !std::isfinite(value))
        return Json(0);
    return Json(value);
}

} // namespace

settings::SettingDefinition overlay_definition(std::string const& pack_id, ConfigContribution const& config)
{
    settings::SettingDefinition definition;
    definition.key = effective_setting_key(pack_id, config);
    definition.title = config.title.empty() ? config.id : config.title;
    definition.description = config.description;
    definition.enum_values = config.enum_values;
    definition.hidden = true;
    definition.tier = settings::SettingTier::Power;
    definition.value_kind = value_kind_of(config.kind);
    definition.secret = config.kind == ConfigKind::Secret;
    auto text = std::string(trim_unicode_space(config.default_value.value_or("")));
    switch (config.kind) {
    case ConfigKind::Number:
        definition.default_value = number_default(text);
        break;
    case ConfigKind::Boolean:
        definition.default_value = text == "1" || text == "yes" || text == "true";
        break;
    default:
        definition.default_value = text;
        break;
    }
    return definition;
}

namespace {

constexpr char const* UNINSTALLED_SETTINGS = "uninstalled-settings.json";

using UninstalledSettings = std::map<std::string, std::set<std::string>>;

// The map a text of the file holds, or why it holds none.
Result<UninstalledSettings> parse_uninstalled_settings(std::string const& text)
{
    auto value = QF_TRY(read_json_value(text));
    if (!value.is_object() || !value.contains("packs") || !value["packs"].is_object())
        return Error { "expected an object with the member `packs`" };
    UninstalledSettings out;
    for (auto const& [id, keys] : value["packs"].items()) {
        if (!keys.is_array())
            continue;
        for (auto const& key : keys)
            if (key.is_string())
                out[id].insert(key.get<std::string>());
    }
    return out;
}

} // namespace

UninstalledSettings read_uninstalled_settings(fs::path const& packs_folder)
{
    auto text = read_file_if_exists(packs_folder / UNINSTALLED_SETTINGS);
    if (!text || !*text)
        return {};
    auto read = parse_uninstalled_settings(**text);
    return read ? std::move(*read) : UninstalledSettings {};
}

Result<void> remember_uninstalled_settings(
    fs::path const& packs_folder, std::string const& id, std::set<std::string> const& keys)
{
    auto file = packs_folder / UNINSTALLED_SETTINGS;
    return with_store_lock(file, [&]() -> Result<void> {
        auto text = QF_TRY(read_file_if_exists(file, "Failed to read " + path_to_utf8(file) + ": "));
        UninstalledSettings packs;
        if (text) {
            auto read = parse_uninstalled_settings(*text);
            if (read)
                packs = std::move(*read);
            else
                QF_TRY(keep_aside(file)); // damaged: kept, never silently replaced
        }
        bool changed = false;
        if (keys.empty()) {
            changed = packs.erase(id) > 0;
        } else {
            auto& slot = packs[id];
            changed = slot != keys;
            slot = keys;
        }
        if (!changed)
            return {};
        Json out = Json::object();
        out["packs"] = Json::object();
        for (auto const& [pack, names] : packs)
            out["packs"][pack] = Json(std::vector<std::string>(names.begin(), names.end()));
        return replace_file(file, out.dump(2),
            ReplaceFile { .error_prefix = "Failed to write " + path_to_utf8(file) + ": " });
    });
}

void sync_config_overlay(PackRegistry& registry, settings::Store& settings)
{
    std::vector<std::pair<std::string, std::vector<ConfigContribution>>> packs;
    std::set<std::string> kept_keys;
    std::set<std::string> installed;
    registry.with_both_registries([&](StatusMap& statuses, ContributionsMap& contributions) {
        for (auto const& [id, status] : statuses) {
            installed.insert(id);
            auto found = contributions.find(id);
            if (found == contributions.end() || found->second.config.empty())
                continue;
            if (status.state == PackState::Enabled) {
                packs.emplace_back(id, found->second.config);
                continue;
            }
            // A pack that is installed but not enabled keeps what the user configured for it.
            for (auto const& row : found->second.config)
                kept_keys.insert(effective_setting_key(id, row));
        }
    });
    // So does a pack that was uninstalled, for when it is installed again.
    if (auto dir = registry.dir()) {
        for (auto const& [id, keys] : read_uninstalled_settings(*dir / "feature-packs"))
            if (!installed.contains(id))
                kept_keys.insert(keys.begin(), keys.end());
    }
    std::map<std::string, settings::SettingDefinition> definitions;
    for (auto const& [id, rows] : packs) {
        for (auto const& row : rows) {
            auto definition = overlay_definition(id, row);
            definitions.emplace(definition.key, std::move(definition)); // the first of one key wins
        }
    }
    for (auto const& [key, definition] : definitions)
        kept_keys.erase(key);
    settings.replace_overlay(std::move(definitions), std::move(kept_keys));
}

// ---- Working names ----

namespace {

std::vector<std::string> kept_files_of(ExtensionHost const& host, std::string const& id)
{
    auto found = host.kept_files.find(id);
    return found == host.kept_files.end() ? std::vector<std::string> {} : found->second;
}

// The decimal process id that makes up all of text, when it does.
std::optional<long long> pid_of(std::string_view text)
{
    long long pid = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
        return std::nullopt;
    return pid;
}

bool missing(fs::path const& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// A pack folder parked by an installation that did not finish is put back while its place is empty; a
// folder being uninstalled is taken out of the state file and deleted; anything else goes.
void clear_stale_entry(fs::path const& packs_folder, fs::path const& path, std::string_view name)
{
    auto ends = [&](std::string_view marker, std::string& id) -> std::optional<long long> {
        auto at = name.rfind(marker);
        if (at == std::string_view::npos || at < 2)
            return std::nullopt;
        auto pid = pid_of(name.substr(at + marker.size()));
        if (pid)
            id = std::string(name.substr(1, at - 1));
        return pid;
    };
    std::string id;
    std::optional<long long> pid;
    enum class Kind { Plain, ParkedState, ParkedPack, Removing } kind = Kind::Plain;
    if (name.starts_with(".extract-")) {
        auto rest = name.substr(9);
        pid = pid_of(rest.substr(0, rest.find('-')));
    } else if (name.starts_with(".state.json.") && name.ends_with(".tmp")) {
        pid = pid_of(name.substr(12, name.size() - 12 - 4));
    } else if (name.starts_with(".state.json.") && name.ends_with(".parked")) {
        pid = pid_of(name.substr(12, name.size() - 12 - 7));
        kind = Kind::ParkedState;
    } else if ((pid = ends(".staging-", id))) {
    } else if ((pid = ends(".parked-", id))) {
        kind = Kind::ParkedPack;
    } else if ((pid = ends(".removing-", id))) {
        kind = Kind::Removing;
    }
    if (!pid || !pid_owner_is_gone(*pid, path))
        return;
    if (kind == Kind::ParkedState && missing(state_path(packs_folder))
        && rename_path(path, state_path(packs_folder)))
        return;
    if (kind == Kind::ParkedPack && is_valid_pack_id(id) && missing(packs_folder / id)
        && rename_path(path, packs_folder / id))
        return;
    if (kind == Kind::Removing && is_valid_pack_id(id)) {
        auto lock = lock_pack_state(packs_folder);
        auto state = read_pack_state(packs_folder);
        if (state && state->enabled.erase(id) > 0)
            (void)write_pack_state(packs_folder, *state);
    }
    remove_quietly(path);
}

} // namespace

bool holds_only_kept_files(ExtensionHost const& host, fs::path const& folder, std::string const& pack_id)
{
    auto kept = kept_files_of(host, pack_id);
    if (kept.empty())
        return false;
    auto entries = folder_entries(folder, "", "");
    if (!entries || entries->empty())
        return false;
    for (auto const& entry : *entries) {
        auto name = path_to_utf8(entry.filename());
        std::error_code ec;
        if (std::find(kept.begin(), kept.end(), name) == kept.end()
            || fs::symlink_status(entry, ec).type() != fs::file_type::regular)
            return false;
    }
    return true;
}

void clear_stale_working_names(fs::path const& packs_folder)
{
    if (auto entries = folder_entries(packs_folder, "", "")) {
        // The state file first: a folder being uninstalled then drops its entry from the state put back.
        for (bool state_files : { true, false }) {
            for (auto const& path : *entries) {
                auto name = path_to_utf8(path.filename());
                if (name.starts_with(".") && name.starts_with(".state.json.") == state_files)
                    clear_stale_entry(packs_folder, path, name);
            }
        }
    }
    // The downloads of store installations, in the runtime folder.
    auto runtime = resolve_runtime_dir();
    if (!runtime)
        return;
    if (auto entries = folder_entries(*runtime, "", "")) {
        for (auto const& path : *entries) {
            auto name = path_to_utf8(path.filename());
            if (!name.starts_with("qfd-pack-install-"))
                continue;
            auto rest = std::string_view(name).substr(17);
            if (auto pid = pid_of(rest.substr(0, rest.find('-'))); pid && pid_owner_is_gone(*pid, path))
                remove_quietly(path);
        }
    }
}

// ---- Start-up load ----

namespace {

// The state a load starts from. A file that does not parse is looked at again under the lock (a writer of
// an older version may be between its steps) and rebuilt when it still does not.
Result<PackStateFile> state_for_load(PackRegistry& registry, fs::path const& packs_folder)
{
    auto state = read_pack_state(packs_folder);
    if (state)
        return state;
    auto lock = lock_pack_state(packs_folder);
    return read_pack_state_for_change(registry, packs_folder);
}

// A pack that declares a sidecar and may start one: the packs whose dependency record enabling keeps.
bool declares_service(PackStatus const& status, FeaturePackContributions const& contributions)
{
    return !contributions.sidecars.empty()
        && std::find(status.permissions.begin(), status.permissions.end(), PackPermission::SpawnSidecar)
        != status.permissions.end();
}

bool is_enabled_in(PackStateFile const& state, std::string const& id)
{
    auto found = state.enabled.find(id);
    return found != state.enabled.end() && found->second;
}

void report_repair(std::string const& id, Error const& error)
{
    report("managed_dependency repair for pack '" + id + "' failed: " + error.message);
}

// A pack that declares a sidecar has a dependency record exactly while it is enabled. Enabling and
// disabling keep the pair under the state lock in an order that a kill can only leave as a record of a pack
// that is not enabled; the load deletes such a record, and makes the missing record of an enabled pack
// (left by an older version or a failed registration), the feed asked outside the lock.
void repair_dependency_records(ExtensionHost const& host, fs::path const& config_folder)
{
    auto const& hooks = host.dependencies;
    if (!hooks.packs_with_records || !hooks.register_pack || !hooks.unregister_pack)
        return;
    std::vector<PackStatus> services;
    host.registry.with_both_registries([&](StatusMap& statuses, ContributionsMap& contributions) {
        for (auto const& [id, status] : statuses) {
            auto found = contributions.find(id);
            if (found != contributions.end() && declares_service(status, found->second))
                services.push_back(status);
        }
    });
    if (services.empty())
        return;
    auto packs_folder = config_folder / "feature-packs";
    std::vector<PackStatus> unrecorded;
    {
        auto lock = lock_pack_state(packs_folder);
        auto state = read_pack_state(packs_folder);
        auto recorded = state ? hooks.packs_with_records(config_folder) : state.error();
        if (!recorded) {
            report("managed_dependency repair failed: " + recorded.error().message);
            return;
        }
        for (auto const& status : services) {
            bool enabled = is_enabled_in(*state, status.id);
            if (!enabled && recorded->contains(status.id)) {
                if (auto removed = hooks.unregister_pack(config_folder, status.id); !removed)
                    report_repair(status.id, removed.error());
            } else if (enabled && !recorded->contains(status.id)) {
                unrecorded.push_back(status);
            }
        }
    }
    for (auto status : unrecorded) {
        status.state = PackState::Enabled;
        auto plan = hooks.plan_pack ? hooks.plan_pack(config_folder, status) : PackDependencyPlan {};
        auto lock = lock_pack_state(packs_folder);
        // Another process may have switched the pack meanwhile.
        auto state = read_pack_state(packs_folder);
        auto recorded = state ? hooks.packs_with_records(config_folder) : state.error();
        if (!recorded) {
            report_repair(status.id, recorded.error());
            continue;
        }
        if (!is_enabled_in(*state, status.id) || recorded->contains(status.id))
            continue;
        if (auto registered = hooks.register_pack(config_folder, status, plan); !registered)
            report_repair(status.id, registered.error());
    }
}

} // namespace

void load_from_disk(ExtensionHost const& host, fs::path const& config_folder)
{
    host.registry.set_dir(config_folder);
    auto packs_folder = config_folder / "feature-packs";
    clear_stale_working_names(packs_folder);
    auto run = [&]() -> Result<void> {
        // A pack that an older installer let take the state file's place is moved aside, so that the
        // other packs load again; it is then listed as a crashed pack, which the user can uninstall.
        std::error_code ec;
        auto state_file = state_path(packs_folder);
        if (fs::symlink_status(state_file, ec).type() == fs::file_type::directory
            && fs::symlink_status(state_file / "pack.json", ec).type() == fs::file_type::regular) {
            if (auto aside = keep_aside(state_file); !aside)
                report("extension host: " + aside.error().message);
        }
        auto state = QF_TRY(state_for_load(host.registry, packs_folder));
        StatusMap statuses;
        ContributionsMap contributions;
        if (is_dir_followed(packs_folder)) {
            auto entries = QF_TRY(folder_entries(packs_folder,
                "Failed to read feature-packs directory: ", "Failed to read feature-packs entry: "));
            for (auto const& path : entries) {
                if (!is_dir_followed(path))
                    continue;
                auto folder_name = path_to_utf8(path.filename());
                if (folder_name.starts_with(".") || holds_only_kept_files(host, path, folder_name))
                    continue;
                auto manifest = read_pack_manifest(path);
                Result<std::vector<PackPermission>> permissions = Error { "" };
                if (manifest)
                    permissions = validate_pack_permissions(*manifest);
                if (manifest && permissions) {
                    PackStatus status;
                    status.id = manifest->id;
                    status.name = manifest->name;
                    status.version = manifest->version;
                    status.permissions = *permissions;
                    status.install_path = path_to_utf8(path);
                    auto recorded = state.enabled.find(manifest->id);
                    status.state = recorded == state.enabled.end()
                        ? PackState::Installed
                        : (recorded->second ? PackState::Enabled : PackState::Disabled);
                    statuses[manifest->id] = std::move(status);
                    contributions[manifest->id] = std::move(manifest->contributions);
                } else {
                    PackStatus status;
                    status.id = folder_name;
                    status.name = folder_name;
                    status.state = PackState::Crashed;
                    status.install_path = path_to_utf8(path);
                    status.last_error = manifest ? permissions.error().message : manifest.error().message;
                    statuses[folder_name] = std::move(status);
                }
            }
        }
        host.registry.with_statuses([&](StatusMap& registry) { registry = std::move(statuses); });
        host.registry.with_contributions(
            [&](ContributionsMap& registry) { registry = std::move(contributions); });
        std::vector<std::string> installed;
        host.registry.with_statuses([&](StatusMap& registry) {
            for (auto const& [id, status] : registry)
                installed.push_back(id);
        });
        if (auto const& prune = host.dependencies.prune_orphans) {
            if (auto pruned = prune(config_folder, installed); !pruned)
                report("managed_dependency prune_orphans failed: " + pruned.error().message);
        }
        repair_dependency_records(host, config_folder);
        sync_config_overlay(host.registry, host.settings);
        return {};
    };
    if (auto loaded = run(); !loaded)
        report("extension host load_from_disk failed: " + loaded.error().message);
}

// ---- Enabling ----

Result<void> set_pack_enabled(ExtensionHost const& host, std::string const& id, bool enabled)
{
    auto host_dir = QF_TRY(host.registry.dir());
    std::optional<PackStatus> current;
    host.registry.with_statuses([&](StatusMap& statuses) {
        if (auto found = statuses.find(id); found != statuses.end())
            current = found->second;
    });
    if (!current)
        return Error { "Unknown Feature Pack: " + id };
    std::string const no_manifest = "Feature Pack '" + id + "' has no valid manifest and cannot be enabled";
    bool has_contributions = false;
    bool service = false;
    host.registry.with_contributions([&](ContributionsMap& contributions) {
        auto found = contributions.find(id);
        has_contributions = found != contributions.end();
        service = has_contributions && declares_service(*current, found->second);
    });
    if (enabled && (current->last_error || !has_contributions))
        return Error { no_manifest };
    auto packs_folder = host_dir / "feature-packs";
    if (!is_valid_pack_id(id))
        return Error { invalid_pack_id_message(id) };

    auto const& hooks = host.dependencies;
    auto switched = *current;
    switched.state = enabled ? PackState::Enabled : PackState::Disabled;
    if (enabled)
        switched.last_error.reset();
    bool registers = service && enabled && hooks.register_pack;
    bool unregisters = service && !enabled && hooks.unregister_pack;
    // What the record will hold is asked of the feed before the lock is taken.
    auto plan = registers && hooks.plan_pack ? hooks.plan_pack(host_dir, switched) : PackDependencyPlan {};
    auto sync_failed = [&](Error const& error) {
        report("managed_dependency sync for pack '" + id + "' failed: " + error.message);
    };
    {
        // The state file and the pack's record change together under the state lock. Enabling writes the
        // record first and disabling deletes it last, so a kill between the two leaves at most a record of a
        // pack that is not enabled, which the next load deletes.
        auto lock = lock_pack_state(packs_folder);
        auto state = QF_TRY(read_pack_state_for_change(host.registry, packs_folder));
        bool was_enabled = is_enabled_in(state, id);
        bool registered = false;
        if (registers) {
            if (auto made = hooks.register_pack(host_dir, switched, plan); !made)
                sync_failed(made.error());
            else
                registered = true;
        }
        state.enabled[id] = enabled;
        if (auto written = write_pack_state(packs_folder, state); !written) {
            // A record made for a pack that the file does not list as enabled goes again.
            if (registered && !was_enabled && hooks.unregister_pack)
                (void)hooks.unregister_pack(host_dir, id);
            return written.error();
        }
        if (unregisters) {
            if (auto removed = hooks.unregister_pack(host_dir, id); !removed)
                sync_failed(removed.error());
        }
    }
    bool known = false;
    host.registry.with_statuses([&](StatusMap& statuses) {
        auto found = statuses.find(id);
        if (found == statuses.end())
            return;
        known = true;
        found->second.state = switched.state;
        if (enabled)
            found->second.last_error.reset();
    });
    if (!known)
        return Error { "Unknown Feature Pack: " + id };
    sync_config_overlay(host.registry, host.settings);
    return {};
}

// ---- Installing ----

Result<void> copy_dir_recursive(fs::path const& source, fs::path const& destination)
{
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec)
        return Error { "Failed to create pack directory: " + os_error_text(ec.value()) };
    auto entries
        = QF_TRY(folder_entries(source, "Failed to read pack source: ", "Failed to read pack entry: "));
    for (auto const& path : entries) {
        auto status = fs::symlink_status(path, ec);
        if (ec)
            return Error { "Failed to stat pack entry " + path_to_utf8(path) + ": "
                + os_error_text(ec.value()) };
        auto target = destination / path.filename();
        if (status.type() == fs::file_type::directory) {
            QF_TRY_VOID(copy_dir_recursive(path, target));
            continue;
        }
        // Links are never copied (a pack cannot point outside its folder), and neither are pipes,
        // sockets or devices, which a file copy would block on or misread.
        if (status.type() != fs::file_type::regular)
            continue;
        fs::copy_file(path, target, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return Error { "Failed to copy pack file " + path_to_utf8(path) + ": "
                + os_error_text(ec.value()) };
        // Permission bits are kept, but never set-user-id, set-group-id or sticky.
        auto perms = fs::status(target, ec).permissions();
        if (!ec)
            fs::permissions(target, perms & fs::perms::all, ec);
    }
    return {};
}

Result<PackStatus> commit_pack_directory(
    ExtensionHost const& host, fs::path const& host_dir, fs::path const& source_folder, bool take_source)
{
    auto manifest = QF_TRY(read_pack_manifest(source_folder));
    auto permissions = QF_TRY(validate_pack_permissions(manifest));
    auto packs_folder = host_dir / "feature-packs";
    std::error_code ec;
    fs::create_directories(packs_folder, ec);
    if (ec)
        return Error { "Failed to create feature-packs directory: " + os_error_text(ec.value()) };
    auto destination = packs_folder / manifest.id;
    auto destination_text = path_to_utf8(destination);
    // The folder of another registered pack is never replaced (a folder may hold a pack of another id).
    std::optional<std::string> owner;
    host.registry.with_statuses([&](StatusMap& statuses) {
        for (auto const& [id, status] : statuses)
            if (id != manifest.id && status.install_path == destination_text)
                owner = id;
    });
    if (owner)
        return Error { "Pack folder " + destination_text + " belongs to Feature Pack '" + *owner + "'" };

    std::scoped_lock install_lock(s_install_mutex);
    auto staging = packs_folder / ("." + manifest.id + ".staging-" + pid_text());
    QF_TRY_VOID(remove_path_if_exists(staging));
    if (take_source) {
        // A folder the installer unpacked itself (in the packs folder, only files and folders in it) becomes
        // the staging folder as it is, with the mode a copied pack folder gets; its files are not written
        // twice.
        if (auto moved = rename_path(source_folder, staging); !moved)
            return Error { "Failed to stage pack directory: " + moved.error().message };
        if (::chmod(staging.c_str(), 0777 & ~current_umask()) != 0) {
            auto error = os_error_text(errno);
            remove_quietly(staging);
            return Error { "Failed to set mode for " + path_to_utf8(staging) + ": " + error };
        }
    } else if (auto copied = copy_dir_recursive(source_folder, staging); !copied) {
        remove_quietly(staging);
        return copied.error();
    }
    // Files the program keeps in this pack's folder for the user (its configuration) outlive a reinstall.
    for (auto const& name : kept_files_of(host, manifest.id)) {
        auto kept = destination / name;
        if (!is_file_followed(kept))
            continue;
        fs::copy_file(kept, staging / name, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            remove_quietly(staging);
            return Error { "Failed to copy pack file " + path_to_utf8(kept) + ": "
                + os_error_text(ec.value()) };
        }
    }
    if (!exists_unfollowed(destination)) {
        if (auto moved = rename_path(staging, destination); !moved) {
            remove_quietly(staging);
            return Error { "Failed to commit pack directory: " + moved.error().message };
        }
    } else {
        auto last_name
            = destination.filename().empty() ? std::string("pack") : path_to_utf8(destination.filename());
        auto parked = destination.parent_path() / ("." + last_name + ".parked-" + pid_text());
        if (auto cleared = remove_path_if_exists(parked); !cleared) {
            remove_quietly(staging);
            return cleared.error();
        }
        if (auto park = rename_path(destination, parked); !park) {
            remove_quietly(staging);
            return Error { "Failed to park existing pack directory: " + park.error().message };
        }
        if (auto moved = rename_path(staging, destination); !moved) {
            (void)rename_path(parked, destination);
            remove_quietly(staging);
            return Error { "Failed to commit pack directory: " + moved.error().message };
        }
        (void)remove_path_if_exists(parked);
    }
    auto installed = QF_TRY(read_pack_manifest(destination));
    auto state = QF_TRY([&] {
        auto lock = lock_pack_state(packs_folder);
        return read_pack_state_for_change(host.registry, packs_folder);
    }());
    PackStatus status;
    status.id = installed.id;
    status.name = installed.name;
    status.version = installed.version;
    status.permissions = permissions;
    status.install_path = destination_text;
    auto recorded = state.enabled.find(installed.id);
    status.state
        = recorded != state.enabled.end() && recorded->second ? PackState::Enabled : PackState::Installed;
    host.registry.with_statuses([&](StatusMap& statuses) { statuses[status.id] = status; });
    host.registry.with_contributions([&](ContributionsMap& contributions) {
        contributions[installed.id] = std::move(installed.contributions);
    });
    return status;
}

namespace {

Result<void> extract_archive(ExtensionHost const& host, std::string const& source, fs::path const& folder)
{
    auto opened = file_ops::open_zip_reader(source);
    if (!opened.reader) {
        if (opened.open_failed)
            return Error { "Failed to open zip " + source + ": " + opened.message };
        return Error { "Invalid Feature Pack zip " + source + ": " + opened.message };
    }
    auto& reader = *opened.reader;
    auto const& entries = reader.entries();
    auto const& limits = host.limits;
    if (entries.size() > limits.max_entries)
        return Error { "Feature Pack zip " + source + " has too many entries ("
            + std::to_string(entries.size()) + ", at most " + std::to_string(limits.max_entries) + ")" };
    std::uint64_t declared = 0;
    for (auto const& entry : entries) {
        declared += entry.size;
        if (declared > limits.max_total_bytes || entry.size > limits.max_total_bytes)
            return Error { "Feature Pack zip " + source + " unpacks to more than "
                + std::to_string(limits.max_total_bytes) + " bytes" };
    }
    std::uint64_t budget = limits.max_total_bytes;
    fs::path made_parent;
    for (size_t index = 0; index < entries.size(); ++index) {
        auto const& entry = entries[index];
        auto parts = file_ops::safe_entry_components(entry.name);
        if (!parts)
            return Error { "Unsafe zip entry path: " + entry.name };
        // A pack keeps no links (its copy into place skips them, as a folder install does): one that leads
        // inside is left out, one that leads anywhere else refuses the archive.
        if (entry.is_link()) {
            std::string link_target;
            auto read = reader.read_entry(index, link_target, file_ops::ZIP_LINK_TARGET_LIMIT);
            if (read.status == file_ops::ZipEntryCopy::Status::OpenFailed)
                return Error { "Failed to read zip entry " + std::to_string(index) + ": " + read.message };
            if (read.status != file_ops::ZipEntryCopy::Status::Ok
                || !file_ops::link_target_stays_inside(*parts, link_target))
                return Error { "Unsafe zip entry (symbolic link): " + entry.name };
            continue;
        }
        fs::path target = folder;
        for (auto const& part : *parts)
            target /= part;
        std::error_code ec;
        if (entry.name.ends_with("/") || entry.name.ends_with("\\")) {
            fs::create_directories(target, ec);
            if (ec)
                return Error { "Failed to create zip dir " + path_to_utf8(target) + ": "
                    + os_error_text(ec.value()) };
            continue;
        }
        // Entries of one folder come one after another: its folder is made (or looked for) once.
        if (target.parent_path() != made_parent) {
            fs::create_directories(target.parent_path(), ec);
            if (ec)
                return Error { "Failed to create zip parent " + path_to_utf8(target.parent_path()) + ": "
                    + os_error_text(ec.value()) };
            made_parent = target.parent_path();
        }
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return Error { "Failed to create " + path_to_utf8(target) + ": " + os_error_text(errno) };
        auto copied = reader.copy_entry(index, fd, budget);
        struct stat st;
        bool sized = ::fstat(fd, &st) == 0;
        // Only the owner's bits the archive gives, less the umask, and always readable by the owner so the
        // pack can be read in place; never set-id or sticky.
        bool moded
            = !entry.unix_mode || ::fchmod(fd, (*entry.unix_mode & 0700 & ~current_umask()) | 0400) == 0;
        int mode_error = errno;
        ::close(fd);
        using Status = file_ops::ZipEntryCopy::Status;
        if (copied.status == Status::OpenFailed)
            return Error { "Failed to read zip entry " + std::to_string(index) + ": " + copied.message };
        if (copied.status == Status::TooLarge)
            return Error { "Feature Pack zip " + source + " unpacks to more than "
                + std::to_string(limits.max_total_bytes) + " bytes" };
        if (copied.status != Status::Ok)
            return Error { "Failed to extract " + path_to_utf8(target) + ": " + copied.message };
        if (sized)
            budget -= std::min<std::uint64_t>(budget, static_cast<std::uint64_t>(st.st_size));
        if (!moded)
            return Error { "Failed to set mode for " + path_to_utf8(target) + ": "
                + os_error_text(mode_error) };
    }
    return {};
}

Result<fs::path> find_pack_root(fs::path const& folder)
{
    if (is_file_followed(folder / "pack.json"))
        return folder;
    auto entries = QF_TRY(
        folder_entries(folder, "Failed to read extracted pack: ", "Failed to read extracted entry: "));
    std::vector<fs::path> roots;
    for (auto const& path : entries) {
        if (is_dir_followed(path) && is_file_followed(path / "pack.json"))
            roots.push_back(path);
    }
    if (roots.empty())
        return Error { "pack.json not found in zip" };
    if (roots.size() > 1)
        return Error { "zip contains multiple pack.json roots" };
    return roots.front();
}

Result<PackStatus> install_archive(
    ExtensionHost const& host, fs::path const& host_dir, std::string const& source)
{
    auto packs_folder = host_dir / "feature-packs";
    std::error_code ec;
    fs::create_directories(packs_folder, ec);
    if (ec)
        return Error { "Failed to create feature-packs directory: " + os_error_text(ec.value()) };
    auto folder = packs_folder / (".extract-" + pid_text() + "-" + millis_text());
    remove_quietly(folder);
    auto result = [&]() -> Result<PackStatus> {
        // Private to the user while it is being filled.
        if (::mkdir(folder.c_str(), 0700) != 0)
            return Error { "Failed to create zip extract directory: " + os_error_text(errno) };
        QF_TRY_VOID(extract_archive(host, source, folder));
        auto root = QF_TRY(find_pack_root(folder));
        return commit_pack_directory(host, host_dir, root, true);
    }();
    remove_quietly(folder);
    return result;
}

} // namespace

PackInstallResult install_pack_from_source(ExtensionHost const& host, std::string const& source_path)
{
    auto run = [&]() -> Result<PackStatus> {
        auto host_dir = QF_TRY(host.registry.dir());
        auto source = path_from_utf8(source_path);
        if (is_dir_followed(source))
            return commit_pack_directory(host, host_dir, source);
        if (is_file_followed(source))
            return install_archive(host, host_dir, source_path);
        return Error { "Feature Pack source not found: " + source_path };
    };
    auto status = run();
    if (!status)
        return PackInstallResult { false, std::nullopt, status.error().message };
    return PackInstallResult { true, std::move(*status), std::nullopt };
}

// ---- Uninstalling ----

Result<void> uninstall_pack(ExtensionHost const& host, std::string const& id)
{
    auto host_dir = QF_TRY(host.registry.dir());
    if (!is_valid_pack_id(id))
        return Error { invalid_pack_id_message(id) };
    auto const& current = host.dependencies;
    if (current.stop_pack_process && current.stop_pack_process(host_dir, id))
        std::this_thread::sleep_for(
            std::chrono::milliseconds(300)); // lets the stopped process let go of its files
    auto packs_folder = host_dir / "feature-packs";
    // The folder removed is the one registered for this id; a folder that another pack is registered
    // with is never touched.
    auto folder = packs_folder / id;
    bool foreign = false;
    host.registry.with_statuses([&](StatusMap& statuses) {
        auto own = statuses.find(id);
        if (own != statuses.end()) {
            auto registered = path_from_utf8(own->second.install_path);
            if (registered.parent_path() == packs_folder
                && !path_to_utf8(registered.filename()).starts_with("."))
                folder = registered;
        }
        for (auto const& [other, status] : statuses)
            if (other != id && path_from_utf8(status.install_path) == folder)
                foreign = true;
    });
    // The values of the pack's settings stay for a reinstall: its keys are noted before anything goes, so
    // that a kill later on cannot lose them (while the pack is installed the note is not read), and an
    // uninstall that cannot note them changes nothing.
    std::optional<std::set<std::string>> setting_keys;
    host.registry.with_contributions([&](ContributionsMap& contributions) {
        auto found = contributions.find(id);
        if (found == contributions.end())
            return;
        setting_keys.emplace();
        for (auto const& row : found->second.config)
            setting_keys->insert(effective_setting_key(id, row));
    });
    if (setting_keys)
        QF_TRY_VOID(remember_uninstalled_settings(packs_folder, id, *setting_keys));
    // The folder first leaves the loader's sight in one rename; only then is the state entry dropped and
    // the folder deleted under its working name. A kill at any point leaves either the whole pack or none
    // (the next load finishes a deletion it finds).
    std::optional<fs::path> removing;
    if (!foreign && !missing(folder)) {
        auto working = packs_folder / ("." + id + ".removing-" + pid_text());
        QF_TRY_VOID(remove_path_if_exists(working));
        if (auto moved = rename_path(folder, working); !moved)
            return Error { "Failed to remove directory " + path_to_utf8(folder) + ": "
                + moved.error().message };
        removing = working;
    }
    {
        auto lock = lock_pack_state(packs_folder);
        auto state = QF_TRY(read_pack_state_for_change(host.registry, packs_folder));
        if (state.enabled.erase(id) > 0)
            QF_TRY_VOID(write_pack_state(packs_folder, state));
    }
    host.registry.with_statuses([&](StatusMap& statuses) { statuses.erase(id); });
    host.registry.with_contributions([&](ContributionsMap& contributions) { contributions.erase(id); });
    if (current.unregister_pack) {
        if (auto removed = current.unregister_pack(host_dir, id); !removed)
            report("managed_dependency unregister for pack '" + id + "' failed: " + removed.error().message);
    }
    sync_config_overlay(host.registry, host.settings);
    // What cannot be deleted now stays under the working name, which the next load deletes.
    if (removing)
        QF_TRY_VOID(remove_path_if_exists(*removing));
    return {};
}

} // namespace qf::extension_host
