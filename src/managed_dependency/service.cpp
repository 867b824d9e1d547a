/*
 * Runs the life of the sidecar services that packs bring along: it picks an artifact from the
 * store feed, installs and launches it, watches its health, and stops, upgrades or prunes it. An
 * operation loads its record from disk, changes its own copy and saves it, so the record files are
 * how operations see each other's work. A launch goes through launch_and_save and then
 * after_launch, in that order, because the health watch acts on the saved record. The extension
 * host reaches the same functions through extension_host_hooks, and managed_startup_reconcile
 * repeats the ensure steps at start-up.
 */
#include "managed_dependency/service.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/text.h"
#include "extension_host/pack_fs.h"
#include "ipc/events.h"
#include "ipc/runtime.h"
#include "managed_dependency/artifacts.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"
#include "settings/settings_store.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>

namespace qf::managed_dependency {

namespace fs = std::filesystem;
using extension_host::FeedConfig;
using extension_host::PackState;
using extension_host::SidecarContribution;
using extension_host::StoreEntry;
using extension_host::StoreManifest;

namespace {

void report(std::string const& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// These two pack ids decide which client is told about an address. A service of another pack is
// launched and watched the same way, but no client callback is made for it.
std::string const KNOWLEDGE_PACK = "zolt.knowledge";
std::string const FILE_GATEWAY_PACK = "zolt.file-gateway";
std::string const SETTINGS_PREFIX = "${qfd:settings:";

// Runs fn as a task of its own on the async runtime's workers; nothing waits for it.
void run_in_background(std::string name, std::function<void()> fn)
{
    // Name and function are moved into the task, because the caller returns at once. The function
    // has no result to give, so what arrives as an error here comes from run_here, and standard
    // error is the one place left to report it.
    ipc::Runtime::instance().spawn([name = std::move(name), fn = std::move(fn)]() mutable {
        auto done = ipc::Runtime::instance().run_here(name, [&fn]() -> Result<void> {
            fn();
            return {};
        });
        if (!done)
            report(done.error().message);
    });
}

// Has three outcomes: an error when the fetch failed, an empty optional when there is no manifest,
// which upgrade reports as a feed that is not configured, and otherwise the manifest. The feed
// parameter is filled in either way, since callers need its list of allowed hosts for the artifact
// download.
Result<std::optional<StoreManifest>> feed_manifest(
    platform::HttpClient const& http, fs::path const& config_dir, FeedConfig& feed)
{
    feed = extension_host::load_feed_config(config_dir);
    auto manifest = extension_host::fetch_store_manifest(http, feed);
    if (!manifest) {
        auto text = manifest.error().message;
        // This message travels on to the front end or to standard error, so both feed addresses
        // are redacted in it first, whichever of them the fetch had tried.
        for (auto const& url : { feed.manifest_url, feed.fallback_manifest_url })
            text = redact_url_in(std::move(text), trim_unicode_space(url));
        return Error { std::move(text) };
    }
    return manifest;
}

// The launch steps shared by ensure and upgrade, from the environment to the save of the record.
Result<void> launch_and_save(DependencyHost const& host, fs::path const& config_dir,
    ManagedDependencyRecord& record, fs::path const& pack_folder, SidecarContribution sidecar)
{
    // The order of these steps carries meaning. Placeholders are replaced first, then pack
    // settings fill in names the sidecar does not set itself. The port comes last of the three
    // because it overwrites its variable and may change base_url, which the start step then
    // checks. The save at the end puts the new address, process id and health on disk together.
    resolve_env_placeholders(host, sidecar);
    apply_pack_config_env(host, record, sidecar);
    assign_sidecar_port(host, record, sidecar);
    QF_TRY_VOID(start_sidecar_unless_healthy(host, config_dir, record, pack_folder, sidecar));
    return save_managed_dependency_record(config_dir, record);
}

// Call this after the record has been saved: the health watch reloads it from disk and writes its
// verdict only while the file says Starting. A service that was already healthy needs no watch.
void after_launch(
    DependencyHost const& host, fs::path const& config_dir, ManagedDependencyRecord const& record)
{
    publish_service_url_overrides(host, record);
    if (record.health == DependencyHealth::Starting)
        spawn_health_watch(host, config_dir, record.id, record.base_url);
}

// The outcome rule: the store's artifact installed, or its version offered.
void apply_artifact_outcome(ManagedDependencyRecord& record, StoreEntry const& entry, bool matching)
{
    if (matching) {
        record.installed_version = entry.artifact_version;
        record.available_version.clear();
    } else {
        // The installed version stays as it is, since the older file is still the one in place.
        // With 1.3 in the store and 1.2 stored, the record reads installed 1.2 and available 1.3.
        record.available_version = entry.artifact_version;
    }
}

// Sleeps in steps so a stop of the process (tests) is not held up.
void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// The saved record of a dependency; an id without one is "managed_dependency {action}: unknown id '{id}'".
Result<ManagedDependencyRecord> known_record(
    fs::path const& config_dir, std::string const& id, std::string_view action)
{
    // A file that cannot be read or parsed keeps the error of the load; just a missing one becomes
    // an unknown id.
    auto loaded = QF_TRY(load_managed_dependency_record(config_dir, id));
    if (!loaded)
        return Error { "managed_dependency " + std::string(action) + ": unknown id '" + id + "'" };
    return std::move(*loaded);
}

} // namespace

// ---- Packs ----

std::optional<extension_host::PackStatus> find_pack_status(
    DependencyHost const& host, std::string const& pack_id)
{
    for (auto& status : host.packs.list_pack_statuses()) {
        if (status.id == pack_id)
            return std::move(status);
    }
    return std::nullopt;
}

// Finds the folder and the sidecar to launch for a record. The pack must be installed and enabled,
// and the first sidecar of its manifest is the one used. A manifest that cannot be read gives the
// same message as one without sidecars.
Result<DependencyPack> resolve_dependency_pack(
    DependencyHost const& host, ManagedDependencyRecord const& record)
{
    auto status = find_pack_status(host, record.pack_id);
    if (!status)
        return Error { "managed_dependency ensure: pack '" + record.pack_id + "' not installed" };
    if (status->state != PackState::Enabled)
        return Error { "managed_dependency ensure: pack '" + record.pack_id + "' not enabled" };
    auto folder = path_from_utf8(status->install_path);
    auto manifest = extension_host::read_pack_manifest(folder);
    if (!manifest || manifest->contributions.sidecars.empty())
        return Error { "managed_dependency ensure: pack '" + record.pack_id + "' declares no sidecar" };
    return DependencyPack { folder, manifest->contributions.sidecars.front() };
}

// ---- Feed ----

std::string platform_store_key(DependencyHost const& host)
{
    // An os of "linux" and an arch of "arm64" give "linux-arm64". Store entries are compared with
    // this text exactly, including case.
    auto capabilities = host.info.capabilities();
    return capabilities.os + "-" + capabilities.arch;
}

// The result points into entries, so the manifest that owns them must stay alive and unchanged
// while the pointer is in use.
StoreEntry const* find_store_entry(
    std::vector<StoreEntry> const& entries, std::string const& pack_id, std::string const& platform_key)
{
    // As soon as one entry of the pack names a platform, just an exact match counts. A pack with
    // one entry for "linux-arm64" and one without a platform therefore gives nothing on another
    // system. If no entry of the pack names a platform, its first entry serves them all.
    bool any_platform = std::any_of(entries.begin(), entries.end(),
        [&](StoreEntry const& entry) { return entry.pack_id == pack_id && entry.platform; });
    for (auto const& entry : entries) {
        if (entry.pack_id != pack_id)
            continue;
        if (!any_platform || (entry.platform && *entry.platform == platform_key))
            return &entry;
    }
    return nullptr;
}

// The layout is put together by hand to fix the key order and the two-space indent, while the
// strings go through the JSON writer for their escapes. An empty host list stays on one line as
// [].
std::string feed_file_text(FeedConfig const& feed)
{
    auto quoted = [](std::string const& text) { return dump_compact(Json(text)); };
    std::string out = "{\n  \"manifestUrl\": " + quoted(feed.manifest_url)
        + ",\n  \"fallbackManifestUrl\": " + quoted(feed.fallback_manifest_url) + ",\n  \"allowHosts\": ";
    if (feed.allow_hosts.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (size_t i = 0; i < feed.allow_hosts.size(); ++i)
            out += "    " + quoted(feed.allow_hosts[i]) + (i + 1 < feed.allow_hosts.size() ? ",\n" : "\n");
        out += "  ]";
    }
    out += "\n}";
    return out;
}

Result<FeedConfig> save_feed_config(fs::path const& config_dir, FeedConfig const& feed)
{
    static std::mutex s_feed_mutex; // Serialises writers of the feed file (they share one temporary name).
    std::scoped_lock lock(s_feed_mutex);
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    if (ec)
        return Error { "managed_dependency feed create dir: " + os_error_text(ec.value()) };
    auto written = replace_file(config_dir / "managed-dependency-feed.json", feed_file_text(feed),
        ReplaceFile { .error_prefix = "managed_dependency feed write tmp: ",
            .commit_error_prefix = "managed_dependency feed rename: " });
    if (!written)
        return written.error();
    return feed;
}

Result<ManagedDependencyRecord> register_pack_dependency(fs::path const& config_dir,
    extension_host::PackStatus const& status, std::string const& record_id, bool managed,
    std::string const& base_url, CredentialSource const& credential, std::string const& declared_version)
{
    if (status.state != PackState::Enabled)
        return Error { "managed_dependency register: pack '" + status.id + "' not enabled" };
    auto records = QF_TRY(list_managed_dependency_records(config_dir));
    // A pack is bound to one record id. Registering the same id again replaces that record, while
    // a second id for the same pack is refused before anything is written.
    for (auto const& record : records) {
        if (record.pack_id == status.id && record.id != record_id)
            return Error { "managed_dependency register: pack '" + status.id + "' already bound to '"
                + record.id + "'" };
    }
    // Starts from a fresh record: health falls back to Unknown and the installed and available
    // versions to empty text, until a later ensure or version check fills them in.
    ManagedDependencyRecord record;
    // A process this program started under the record stays named by it (enabling again must not lose it).
    for (auto const& earlier : records)
        if (earlier.id == record_id)
            record.spawned_pid = earlier.spawned_pid;
    record.id = record_id;
    record.pack_id = status.id;
    record.mode = managed ? DependencyMode::Managed : DependencyMode::Config;
    record.base_url = base_url;
    record.credential = credential;
    record.declared_version = declared_version;
    QF_TRY_VOID(save_managed_dependency_record(config_dir, record));
    return record;
}

// ---- Ensure ----

Result<std::optional<SidecarContribution>> install_dependency_artifact(DependencyHost const& host,
    fs::path const& config_dir, ManagedDependencyRecord& record, fs::path const& pack_folder,
    SidecarContribution const& sidecar)
{
    // A Config dependency is not ours to install, so its sidecar passes through without a look at
    // the feed. For the others an empty result is no error: it means there is nothing to launch
    // yet, and the callers save the record and leave it there.
    if (record.mode == DependencyMode::Config)
        return std::optional<SidecarContribution> { sidecar };
    FeedConfig feed;
    // A failed fetch does not end the call. The entry just stays null, and the sidecar command is
    // then looked for in the pack itself, so a service can still start without a network.
    auto manifest = feed_manifest(host.http, config_dir, feed);
    StoreEntry const* entry = nullptr;
    if (manifest && *manifest)
        entry = find_store_entry((*manifest)->entries, record.pack_id, platform_store_key(host));
    if (!entry)
        return resolve_sidecar_command(pack_folder, sidecar);
    auto folder = artifact_folder(pack_folder, sidecar.working_dir_rel);
    auto name = artifact_file_name(*entry);
    auto target = folder / path_from_utf8(name);
    // Holds for the download branch, where the bytes have already been checked against the entry's
    // SHA-256. The other branch replaces it with a comparison of the stored file.
    bool matching = true;
    std::error_code ec;
    (void)fs::status(target, ec);
    // A download happens just when no file is there. A stored file that differs from the store's
    // is kept and launched, and the newer version is merely offered in the record; replacing it is
    // the work of upgrade_managed_dependency.
    if (ec) {
        auto bytes = QF_TRY(fetch_verified_artifact(host.http, *entry, feed.allow_hosts));
        target = QF_TRY(extension_host::write_file_atomically(folder, name, bytes));
        // Mode 0700 adds the right to execute, without which a POSIX system would refuse to start
        // the file, and keeps it to the owner.
        QF_TRY_VOID(host.files.set_file_mode(target, 0700));
    } else {
        matching = installed_artifact_matches(*entry, pack_folder, sidecar.working_dir_rel);
    }
    // Works on a copy in which the command alone changes, to the full path of the stored file.
    // Environment, port variable and working folder remain those of the pack's manifest.
    auto launchable = sidecar;
    launchable.command = path_to_utf8(target);
    apply_artifact_outcome(record, *entry, matching);
    return std::optional<SidecarContribution> { std::move(launchable) };
}

void resolve_env_placeholders(DependencyHost const& host, SidecarContribution& sidecar)
{
    for (auto& [name, value] : sidecar.env) {
        // The prefix has 15 characters and the closing brace is one more, so 16 is the shortest
        // complete placeholder. "${qfd:settings:a.b}" has 19 characters, and 19 - 15 - 1 leaves
        // the 3 characters "a.b" as the key. A value with text before the prefix or after the
        // brace is left as it stands.
        if (value.size() >= 16 && value.starts_with(SETTINGS_PREFIX) && value.back() == '}') {
            auto key = value.substr(SETTINGS_PREFIX.size(), value.size() - SETTINGS_PREFIX.size() - 1);
            value = host.settings.read_string(std::string(trim_unicode_space(key)));
        }
    }
}

void apply_pack_config_env(
    DependencyHost const& host, ManagedDependencyRecord const& record, SidecarContribution& sidecar)
{
    std::vector<extension_host::ConfigContribution> rows;
    // The rows are copied out inside the callback, so no reference into the registry's map is used
    // after with_contributions has returned and the settings are read outside it.
    host.packs.with_contributions([&](extension_host::ContributionsMap& contributions) {
        if (auto found = contributions.find(record.pack_id); found != contributions.end())
            rows = found->second.config;
    });
    for (auto const& row : rows) {
        if (!row.env)
            continue;
        std::string name(trim_unicode_space(*row.env));
        // The check covers variables from the manifest as well as those added by earlier rows. A
        // sidecar's own value wins over a setting, and of two rows with the same name the first
        // one with a value wins.
        if (name.empty() || sidecar.env.contains(name))
            continue;
        auto value = host.settings.read_string(extension_host::effective_setting_key(record.pack_id, row));
        // An empty setting adds no variable, so the service is not handed an empty value in place
        // of its own default.
        if (value.empty())
            continue;
        sidecar.env[name] = value;
    }
}

void assign_sidecar_port(
    DependencyHost const& host, ManagedDependencyRecord& record, SidecarContribution& sidecar)
{
    if (record.mode != DependencyMode::Managed || !sidecar.port_env)
        return;
    // A service that answers at the recorded address keeps it, so the start step that follows
    // finds it running and launches nothing. If it does not answer, a new address is picked and
    // later saved with the record.
    if (!gateway_health_check(host.http, record.base_url))
        record.base_url = pick_free_port_url(record.base_url);
    // Takes the port from whichever address now stands in the record and replaces a value the
    // manifest gave: port 8123 becomes the text "8123". When no port can be read from the address,
    // the variable is left alone.
    if (auto parts = parse_base_url_host_port(record.base_url))
        sidecar.env[*sidecar.port_env] = std::to_string(parts->second);
}

Result<void> start_sidecar_unless_healthy(DependencyHost const& host, fs::path const& config_dir,
    ManagedDependencyRecord& record, fs::path const& pack_folder, SidecarContribution const& sidecar)
{
    if (trim_unicode_space(record.base_url).empty())
        return Error { "managed_dependency ensure: base_url not configured" };
    // A service that already answers is adopted as it is. The process id is not changed, so one
    // that was started elsewhere stays without an id, and stop will refuse to end it.
    if (gateway_health_check(host.http, record.base_url)) {
        record.health = DependencyHealth::Healthy;
        return {};
    }
    // A process this program started earlier for the record that no longer answers would otherwise run on
    // unseen (holding its port) once the record names the new one.
    if (record.spawned_pid)
        stop_sidecar_process(host.programs, config_dir, record.id, *record.spawned_pid);
    record.spawned_pid = QF_TRY(spawn_recorded_sidecar(host, config_dir, record.id, pack_folder, sidecar));
    // Having a process does not yet mean that it serves. The health watch turns this into Healthy
    // or Unhealthy later, and it relies on finding exactly this value in the file.
    record.health = DependencyHealth::Starting;
    return {};
}

void publish_service_url_overrides(DependencyHost const& host, ManagedDependencyRecord const& record)
{
    // The address of a Config dependency is not passed on from here, and neither is a blank one.
    if (record.mode != DependencyMode::Managed || trim_unicode_space(record.base_url).empty())
        return;
    // The knowledge address is normalized before it is handed over, while the file gateway gets
    // the address just as recorded. A callback that is not set is skipped.
    if (record.pack_id == KNOWLEDGE_PACK && host.clients.set_knowledge_url)
        host.clients.set_knowledge_url(normalize_base_url(record.base_url));
    else if (record.pack_id == FILE_GATEWAY_PACK && host.clients.set_file_gateway_url)
        host.clients.set_file_gateway_url(record.base_url);
}

DependencyHealth wait_dependency_health(DependencyHost const& host, std::string const& base_url)
{
    auto const& timing = host.timings;
    // Uses the steady clock, so a change of the system time neither shortens nor stretches the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + timing.watch_deadline;
    while (true) {
        // The check comes before the look at the clock, so even a deadline of zero gets one
        // attempt. With the default timings and instant answers the checks fall at 0, 1.5, 3 and
        // so on up to 30 seconds, which makes 21 before the result is Unhealthy.
        if (gateway_health_check(host.http, base_url))
            return DependencyHealth::Healthy;
        if (std::chrono::steady_clock::now() >= deadline)
            return DependencyHealth::Unhealthy;
        sleep_for(timing.watch_interval);
    }
}

void spawn_health_watch(DependencyHost const& host, fs::path const& config_dir, std::string const& id,
    std::string const& base_url)
{
    // The captures are copies because the caller does not wait. The copied host still holds
    // references, so the host's parts must outlive this task as well.
    run_in_background("managed_dependency health watch", [host, config_dir, id, base_url] {
        auto health = wait_dependency_health(host, base_url);
        // Loaded again after the wait, because a stop, an ensure or an upgrade may have rewritten
        // the file in the meantime. Saving an older copy would undo that change.
        auto record = load_managed_dependency_record(config_dir, id);
        if (record && *record) {
            auto& current = **record;
            if (current.health != DependencyHealth::Starting)
                return; // stopped or ensured again meanwhile: that change stands
            current.health = health;
            (void)save_managed_dependency_record(config_dir, current);
            // A gateway that has just come up may serve other data than the one before it, so what
            // the client cached is dropped now, when the new one can answer.
            if (health == DependencyHealth::Healthy && current.pack_id == FILE_GATEWAY_PACK
                && host.clients.clear_file_gateway_caches)
                host.clients.clear_file_gateway_caches();
        }
        // Carries just the id, so a receiver has to ask for the record itself. The event is also
        // sent when the record is gone or unreadable, but not after the early return above.
        ipc::emit_event("managed-dependency:health-changed", Json(id));
    });
}

Result<ManagedDependencyRecord> ensure_managed_dependency(
    DependencyHost const& host, fs::path const& config_dir, std::string const& id)
{
    auto record = QF_TRY(known_record(config_dir, id, "ensure"));
    // The service of a Config dependency is run by someone else, so there is nothing to install or
    // start, and the record goes back unchanged.
    if (record.mode == DependencyMode::Config)
        return record;
    auto pack = QF_TRY(resolve_dependency_pack(host, record));
    auto launchable
        = QF_TRY(install_dependency_artifact(host, config_dir, record, pack.folder, pack.sidecar));
    // Without a launchable file the call still succeeds: the record is saved and returned, and no
    // process is started.
    if (!launchable) {
        QF_TRY_VOID(save_managed_dependency_record(config_dir, record));
        return record;
    }
    QF_TRY_VOID(launch_and_save(host, config_dir, record, pack.folder, std::move(*launchable)));
    after_launch(host, config_dir, record);
    return record;
}

// ---- Stop ----

Result<void> require_self_spawned(
    DependencyHost const& host, fs::path const& config_dir, ManagedDependencyRecord& record)
{
    // The start step records a process id when it launches a sidecar. Without one, the service was
    // adopted, was stopped before or belongs to someone else, and must not be ended from here.
    if (!record.spawned_pid)
        return Error { "managed_dependency stop: refusing to stop non-self-spawned process" };
    stop_sidecar_process(host.programs, config_dir, record.id, *record.spawned_pid);
    // Changes the record in memory alone, so the caller has to save it. The outcome of the stop is
    // not looked at; the record gives up the process either way.
    record.spawned_pid.reset();
    // Once saved, this value also ends the say of a health watch still running for the earlier
    // launch, since that writes its result over Starting and nothing else.
    record.health = DependencyHealth::Unhealthy;
    return {};
}

Result<ManagedDependencyRecord> stop_managed_dependency(
    DependencyHost const& host, fs::path const& config_dir, std::string const& id)
{
    auto record = QF_TRY(known_record(config_dir, id, "stop"));
    QF_TRY_VOID(require_self_spawned(host, config_dir, record));
    QF_TRY_VOID(save_managed_dependency_record(config_dir, record));
    return record;
}

// ---- Upgrade ----

Result<ManagedDependencyRecord> upgrade_managed_dependency(
    DependencyHost const& host, fs::path const& config_dir, std::string const& id)
{
    auto record = QF_TRY(known_record(config_dir, id, "upgrade"));
    if (record.mode != DependencyMode::Managed)
        return Error { "managed_dependency upgrade: '" + id + "' is not managed" };
    auto pack = QF_TRY(resolve_dependency_pack(host, record));
    FeedConfig feed;
    auto manifest = QF_TRY(feed_manifest(host.http, config_dir, feed));
    // Unlike ensure, an upgrade has no use for the file already in the pack, so a feed without a
    // manifest or without a matching entry is an error here. Neither case has touched the running
    // service yet.
    if (!manifest)
        return Error { "managed_dependency upgrade: feed not configured" };
    auto key = platform_store_key(host);
    auto const* entry = find_store_entry(manifest->entries, record.pack_id, key);
    if (!entry)
        return Error { "managed_dependency upgrade: no feed entry for '" + record.pack_id + "' on " + key };
    // The new artifact is fetched and verified before the running service is touched, so a failed
    // download leaves the installed version running.
    auto bytes = QF_TRY(fetch_verified_artifact(host.http, *entry, feed.allow_hosts));
    // The check on the process id comes first because require_self_spawned fails just when there
    // is none, so its result can be dropped. An upgrade of a service that has no recorded process
    // goes straight on to the new file.
    if (record.spawned_pid) {
        (void)require_self_spawned(host, config_dir, record);
        // Saved at once: the file never names a process that is gone, whatever happens next.
        QF_TRY_VOID(save_managed_dependency_record(config_dir, record));
    }
    auto folder = artifact_folder(pack.folder, pack.sidecar.working_dir_rel);
    // Written after the old process was told to stop, since Windows does not let the file of a
    // running program be replaced.
    auto path = QF_TRY(extension_host::write_file_atomically(folder, artifact_file_name(*entry), bytes));
    QF_TRY_VOID(host.files.set_file_mode(path, 0700));
    // Set without another hash check, because the bytes just stored are the ones verified above.
    // launch_and_save writes both version fields to disk.
    record.installed_version = entry->artifact_version;
    record.available_version.clear();
    auto sidecar = pack.sidecar;
    sidecar.command = path_to_utf8(path);
    QF_TRY_VOID(launch_and_save(host, config_dir, record, pack.folder, std::move(sidecar)));
    after_launch(host, config_dir, record);
    return record;
}

// ---- Versions ----

Result<ManagedDependencyRecord> check_dependency_update(
    DependencyHost const& host, fs::path const& config_dir, std::string const& id)
{
    auto record = QF_TRY(known_record(config_dir, id, "check"));
    if (record.mode == DependencyMode::Config)
        return record;
    auto pack = QF_TRY(resolve_dependency_pack(host, record));
    FeedConfig feed;
    auto manifest = QF_TRY(feed_manifest(host.http, config_dir, feed));
    // With no manifest or no matching entry there is nothing to compare, so the record is returned
    // as loaded and not saved. A fetch that failed is an error instead.
    if (!manifest)
        return record;
    auto const* entry = find_store_entry(manifest->entries, record.pack_id, platform_store_key(host));
    if (!entry)
        return record;
    // Goes by the hash of the stored file and not by version texts, so installed_version is
    // corrected even if the file was changed outside the program.
    apply_artifact_outcome(
        record, *entry, installed_artifact_matches(*entry, pack.folder, pack.sidecar.working_dir_rel));
    QF_TRY_VOID(save_managed_dependency_record(config_dir, record));
    return record;
}

Result<void> refresh_available_versions(DependencyHost const& host, fs::path const& config_dir)
{
    auto records = QF_TRY(list_managed_dependency_records(config_dir));
    // Dropped before the feed is fetched, so a program without managed dependencies makes no
    // network request here.
    std::erase_if(records, [](auto const& record) { return record.mode != DependencyMode::Managed; });
    if (records.empty())
        return {};
    FeedConfig feed;
    // Fetched once for the whole list. A failure ends the refresh before a record is changed.
    auto manifest = QF_TRY(feed_manifest(host.http, config_dir, feed));
    if (!manifest)
        return {};
    auto key = platform_store_key(host);
    for (auto& record : records) {
        auto pack = resolve_dependency_pack(host, record);
        // A record whose pack is gone or disabled is passed over, so it does not keep the others
        // from being refreshed.
        if (!pack)
            continue;
        auto const* entry = find_store_entry(manifest->entries, record.pack_id, key);
        if (!entry)
            continue;
        apply_artifact_outcome(
            record, *entry, installed_artifact_matches(*entry, pack->folder, pack->sidecar.working_dir_rel));
        (void)save_managed_dependency_record(config_dir, record);
    }
    return {};
}

// ---- Start-up ----

Result<std::vector<std::string>> prune_orphans(DependencyHost const& host, fs::path const& config_dir,
    std::vector<std::string> const& installed_pack_ids)
{
    auto records = QF_TRY(list_managed_dependency_records(config_dir));
    std::vector<std::string> deleted;
    for (auto const& record : records) {
        // The list must name the installed packs in full, disabled ones included: a pack left out
        // loses its record, and its process is stopped.
        if (std::find(installed_pack_ids.begin(), installed_pack_ids.end(), record.pack_id)
            != installed_pack_ids.end())
            continue;
        // The pack is gone, and with the record the last trace of a process we started for it would go:
        // such a process (still ours, by its identity) is stopped first.
        if (record.spawned_pid)
            stop_sidecar_process(host.programs, config_dir, record.id, *record.spawned_pid);
        // The first deletion that fails ends the run. Records removed before it stay removed, but
        // their ids are not returned in that case.
        QF_TRY_VOID(delete_managed_dependency_record(config_dir, record.id));
        deleted.push_back(record.id);
    }
    return deleted;
}

namespace {

void managed_startup_ensure_task(
    DependencyHost const& host, fs::path const& config_dir, std::string const& id)
{
    run_in_background("managed startup ensure", [host, config_dir, id] {
        // Waits first, 20 seconds by default, so that the second attempt finds a system that has
        // settled, for example with its network up.
        sleep_for(host.timings.deferred_ensure_delay);
        auto record = load_managed_dependency_record(config_dir, id);
        // The record is read again after the delay. If it is gone, names a process or is healthy,
        // something else has dealt with it meanwhile and a second launch is not wanted.
        if (!record || !*record || (*record)->spawned_pid || (*record)->health == DependencyHealth::Healthy)
            return;
        (void)ensure_managed_dependency(host, config_dir, id);
    });
}

} // namespace

// Brings the managed services up at start-up. The versions are refreshed and saved first, and the
// list is read afterwards so that it includes them; a refresh that fails does not hold up the
// launches. A problem with one record is written to standard error and the loop goes on with the
// next.
void managed_startup_reconcile(DependencyHost const& host, fs::path const& config_dir)
{
    (void)refresh_available_versions(host, config_dir);
    auto records = list_managed_dependency_records(config_dir);
    if (!records) {
        report("managed startup reconcile: list failed: " + records.error().message);
        return;
    }
    // Takes a copy of the record, because the install and launch steps change it as they go.
    for (auto record : *records) {
        if (record.mode != DependencyMode::Managed)
            continue;
        // A pack that is installed but not enabled is skipped without a message. One that is not
        // installed has no status, passes this check and is then reported by
        // resolve_dependency_pack.
        if (auto status = find_pack_status(host, record.pack_id);
            status && status->state != PackState::Enabled)
            continue;
        auto failed = [&](Error const& error) {
            report("managed startup reconcile '" + record.id + "': " + error.message);
        };
        auto pack = resolve_dependency_pack(host, record);
        if (!pack) {
            failed(pack.error());
            continue;
        }
        auto launchable = install_dependency_artifact(host, config_dir, record, pack->folder, pack->sidecar);
        if (!launchable) {
            failed(launchable.error());
            continue;
        }
        // Nothing could be launched, for example because the feed was out of reach and the pack
        // holds no program. One deferred attempt is scheduled, which goes through ensure and so
        // asks the feed again.
        if (!*launchable) {
            managed_startup_ensure_task(host, config_dir, record.id);
            if (auto saved = save_managed_dependency_record(config_dir, record); !saved)
                failed(saved.error());
            continue;
        }
        // The first dereference opens the Result and the second the optional; both were checked
        // above. The launch saves the record itself, so after_launch may follow directly.
        if (auto launched = launch_and_save(host, config_dir, record, pack->folder, std::move(**launchable));
            !launched) {
            failed(launched.error());
            continue;
        }
        after_launch(host, config_dir, record);
    }
}

extension_host::DependencyHooks extension_host_hooks(DependencyHost const& host)
{
    extension_host::DependencyHooks hooks;
    // The hooks outlive this call: each keeps its own copy of the host's parts.
    hooks.plan_pack = [host](fs::path const& config_dir, extension_host::PackStatus const& status) {
        extension_host::PackDependencyPlan plan;
        // A system without support for native sidecar artifacts gets the plan with its defaults,
        // and the feed is not asked.
        if (!host.info.capabilities().sidecar_native_artifacts)
            return plan;
        FeedConfig feed;
        auto manifest = feed_manifest(host.http, config_dir, feed);
        // A feed that is unreachable or not configured also leaves the defaults in place, so this
        // hook gives a plan without reporting an error and a pack can be enabled offline.
        if (manifest && *manifest) {
            if (auto const* entry
                = find_store_entry((*manifest)->entries, status.id, platform_store_key(host))) {
                plan.managed = true;
                plan.base_url = entry->base_url;
                plan.declared_version = entry->artifact_version;
            }
        }
        return plan;
    };
    hooks.register_pack = [](fs::path const& config_dir, extension_host::PackStatus const& status,
                              extension_host::PackDependencyPlan const& plan) -> Result<void> {
        // The pack's id doubles as the record's id, which is what lets stop_pack_process load a
        // record by pack id. The empty braces stand for a credential of kind None.
        QF_TRY(register_pack_dependency(
            config_dir, status, status.id, plan.managed, plan.base_url, {}, plan.declared_version));
        return {};
    };
    hooks.unregister_pack = [host](fs::path const& config_dir, std::string const& pack_id) -> Result<void> {
        // A record is the only trace of a process this program started: such a process (still ours, by
        // its identity) is stopped before its record goes.
        auto records = QF_TRY(list_managed_dependency_records(config_dir));
        // Goes through the whole list before the first record is deleted, since the process ids
        // are lost with the files.
        for (auto const& record : records)
            if (record.pack_id == pack_id && record.spawned_pid)
                stop_sidecar_process(host.programs, config_dir, record.id, *record.spawned_pid);
        return unregister_pack_dependencies(config_dir, pack_id);
    };
    hooks.stop_pack_process = [host](fs::path const& config_dir,
                                  std::string const& pack_id) -> std::optional<process::ProcessIdentity> {
        auto record = load_managed_dependency_record(config_dir, pack_id);
        // An unreadable record is treated like a missing one: without a process id there is
        // nothing that could be stopped.
        if (!record || !*record || !(*record)->spawned_pid)
            return std::nullopt;
        // Hands the caller what stop_sidecar_process returns about the process. The record file
        // itself is not changed here.
        return stop_sidecar_process(host.programs, config_dir, (*record)->id, *(*record)->spawned_pid);
    };
    hooks.prune_orphans
        = [host](fs::path const& config_dir, std::vector<std::string> const& installed) -> Result<void> {
        QF_TRY(prune_orphans(host, config_dir, installed));
        return {};
    };
    // Gives the pack ids and not the record ids; the set holds a pack once even if several records
    // name it.
    hooks.packs_with_records = [](fs::path const& config_dir) -> Result<std::set<std::string>> {
        auto records = QF_TRY(list_managed_dependency_records(config_dir));
        std::set<std::string> packs;
        for (auto const& record : records)
            packs.insert(record.pack_id);
        return packs;
    };
    return hooks;
}

} // namespace qf::managed_dependency
