/*
 * Deletes paths without following links, recognises folders that hold nothing but the host's kept
 * files, and tidies up after installations and removals that were cut short. The tidying lists the
 * packs folder, reads a process id out of each dotted working name, and acts when that process is
 * gone. load_from_disk runs it before reading the state file and the packs, so a state file or
 * pack folder put back here takes part in that load. Most failures during tidying are ignored, and
 * what is left over can be tried again next time.
 */
#include "extension_host/pack_folders.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/text.h"
#include "common/working_names.h"
#include "extension_host/detail/pack_files.h"
#include "extension_host/host.h"
#include "extension_host/pack_state.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace qf::extension_host {

namespace fs = std::filesystem;

using detail::kept_files_of;
using detail::missing;
using detail::remove_quietly;
using detail::rename_path;
using detail::state_path;

Result<void> remove_path_if_exists(fs::path const& path)
{
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    // A missing path may show up as the not_found type, as an error code, or as both, so either
    // counts as success. Other failures, such as a parent folder that may not be searched, are
    // reported.
    if (ec || status.type() == fs::file_type::not_found) {
        if (!ec || ec == std::errc::no_such_file_or_directory || status.type() == fs::file_type::not_found)
            return {};
        return Error { "Failed to stat path " + path_to_utf8(path) + ": " + os_error_text(ec.value()) };
    }
    // The status was taken without following, so a link to a folder is not a directory here and
    // goes to the single remove below.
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

namespace {

// The decimal process id that makes up all of text, when it does.
std::optional<long long> pid_of(std::string_view text)
{
    long long pid = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole text must be the number: "42" passes, while "42x", an empty text and a number too
    // large for long long do not.
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
        return std::nullopt;
    return pid;
}

// A pack folder parked by an installation that did not finish is put back while its place is empty; a
// folder being uninstalled is taken out of the state file and deleted; anything else goes.
void clear_stale_entry(fs::path const& packs_folder, fs::path const& path, std::string_view name)
{
    // Splits ".<id><marker><pid>": ".demo.parked-42" has the marker at 5 and gives id "demo" and
    // pid 42. The last marker counts, since an id may contain the same text, and `at < 2` demands
    // at least one character of id. `id` is set only on success, so a failed try leaves it
    // untouched for the next marker.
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
    // Made as ".extract-<pid>-<milliseconds>": the pid ends at the first dash after the 9
    // characters of the prefix.
    if (name.starts_with(".extract-")) {
        auto rest = name.substr(9);
        pid = pid_of(rest.substr(0, rest.find('-')));
    } else if (name.starts_with(".state.json.") && name.ends_with(".tmp")) {
        // Cuts the 12 characters of ".state.json." and the 4 of ".tmp", so ".state.json.42.tmp"
        // leaves "42".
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
    // A name without a readable pid is left alone, and so is one whose process still runs, as it
    // may be in the middle of its work.
    if (!pid || !pid_owner_is_gone(*pid, path))
        return;
    // When a state file is already in place the parked one is outdated, and control falls through
    // to the deletion at the end.
    if (kind == Kind::ParkedState && missing(state_path(packs_folder))
        && rename_path(path, state_path(packs_folder)))
        return;
    // The id comes from a name on disk, so it is checked before it becomes a path:
    // ".state.json.parked-42" yields "state.json", which is refused and cannot take the state
    // file's place.
    if (kind == Kind::ParkedPack && is_valid_pack_id(id) && missing(packs_folder / id)
        && rename_path(path, packs_folder / id))
        return;
    // The entry goes before the folder does; a kill between the two leaves the working name, from
    // which a later run carries on. The lock covers both the read and the write, so a switch made
    // by another process is not lost.
    if (kind == Kind::Removing && is_valid_pack_id(id)) {
        auto lock = lock_pack_state(packs_folder);
        auto state = read_pack_state(packs_folder);
        if (state && state->enabled.erase(id) > 0)
            (void)write_pack_state(packs_folder, *state);
    }
    remove_quietly(path);
}

} // namespace

// load_from_disk skips such a folder; without this it would be listed as a crashed pack for want
// of a pack.json.
bool holds_only_kept_files(ExtensionHost const& host, fs::path const& folder, std::string const& pack_id)
{
    auto kept = kept_files_of(host, pack_id);
    if (kept.empty())
        return false;
    // An empty folder must be ruled out here, as the loop below would find nothing against it.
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
            // Names without a leading dot are passed over in both rounds, which keeps installed
            // packs out of the clean-up.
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
            // The prefix has 17 characters, so "qfd-pack-install-42-a" gives pid 42; a name
            // without a second part is read whole.
            auto rest = std::string_view(name).substr(17);
            if (auto pid = pid_of(rest.substr(0, rest.find('-'))); pid && pid_owner_is_gone(*pid, path))
                remove_quietly(path);
        }
    }
}

} // namespace qf::extension_host
