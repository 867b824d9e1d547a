/*
 * Turns a source path into an installed pack and its registry entries. A folder goes straight to
 * commit_pack_directory and is copied; an archive is first unpacked into a dot-named folder beside
 * the packs, its root is located, and that root is handed over to be moved. Both routes therefore
 * share one commit path: check the manifest, build a staging folder, carry over kept files, swap
 * by rename, then update statuses and contributions. The install mutex covers the commit from
 * staging through the registry update, while unpacking runs before it is taken.
 */
#include "extension_host/pack_install.h"

#include "common/file_io.h"
#include "common/text.h"
#include "common/working_names.h"
#include "extension_host/detail/pack_archive.h"
#include "extension_host/detail/pack_files.h"
#include "extension_host/host.h"
#include "extension_host/pack_folders.h"
#include "extension_host/pack_state.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::extension_host {

namespace fs = std::filesystem;

using detail::is_dir_followed;
using detail::is_file_followed;
using detail::kept_files_of;
using detail::pid_text;
using detail::remove_quietly;
using detail::rename_path;

namespace {

// Installations are serialised: two of one id would share the staging and parked names, which are this
// process's on disk (so the lock is process-wide by nature).
std::mutex s_install_mutex;

std::string millis_text()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // A clock set before 1970 gives a negative count, which is written as 0 so that no minus sign
    // gets into the folder name.
    return std::to_string(ms < 0 ? 0 : ms);
}

// A symbolic link counts as existing even when its target is gone. A path that cannot be examined
// counts as absent.
bool exists_unfollowed(fs::path const& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

} // namespace

// Merges into a destination that already exists, overwriting files of the same name, so callers
// wanting an exact copy must clear it first. The first error ends the copy and leaves the partial
// result for the caller to remove.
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
        // The type comes from the entry itself, so a link to a directory is not descended into,
        // and a link cycle cannot cause endless recursion.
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
        // The mask keeps only the nine read, write and execute bits: 04755 becomes 0755. A failure
        // to read or set the mode does not fail the copy.
        if (!ec)
            fs::permissions(target, perms & fs::perms::all, ec);
    }
    return {};
}

Result<PackStatus> commit_pack_directory(
    ExtensionHost const& host, fs::path const& host_dir, fs::path const& source_folder, bool take_source)
{
    // Manifest and permissions are checked before anything is written, so a rejected pack leaves
    // the installed one untouched.
    auto manifest = QF_TRY(read_pack_manifest(source_folder));
    auto permissions = QF_TRY(validate_pack_permissions(manifest));
    auto packs_folder = host_dir / "feature-packs";
    std::error_code ec;
    fs::create_directories(packs_folder, ec);
    if (ec)
        return Error { "Failed to create feature-packs directory: " + os_error_text(ec.value()) };
    // The folder is named after the manifest id, not the source folder: a source "demo-main" with
    // id "demo" goes to feature-packs/demo.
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
    // Leftovers under this name would otherwise be merged into the new pack by the copy, or block
    // the rename.
    QF_TRY_VOID(remove_path_if_exists(staging));
    if (take_source) {
        // A folder the installer unpacked itself (in the packs folder, only files and folders in it) becomes
        // the staging folder as it is, with the mode a copied pack folder gets; its files are not written
        // twice.
        if (auto moved = rename_path(source_folder, staging); !moved)
            return Error { "Failed to stage pack directory: " + moved.error().message };
        // The unpacked folder was created with mode 0700, which the rename preserves. With a umask
        // of 022 this makes it 0755.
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
        // Read from the currently installed folder, so a first install finds nothing to keep. A
        // kept file replaces one of the same name shipped in the new pack.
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
    // Links are not followed here, so a dangling link at the destination is parked like a folder
    // instead of being taken for a free name.
    if (!exists_unfollowed(destination)) {
        if (auto moved = rename_path(staging, destination); !moved) {
            remove_quietly(staging);
            return Error { "Failed to commit pack directory: " + moved.error().message };
        }
    } else {
        auto last_name
            = destination.filename().empty() ? std::string("pack") : path_to_utf8(destination.filename());
        // The leading dot makes load_from_disk skip a parked folder if one is left behind.
        auto parked = destination.parent_path() / ("." + last_name + ".parked-" + pid_text());
        if (auto cleared = remove_path_if_exists(parked); !cleared) {
            remove_quietly(staging);
            return cleared.error();
        }
        // A directory cannot be renamed onto a non-empty one, so the old folder has to leave its
        // name first. Until the new one is in place, it is also the copy to go back to.
        if (auto park = rename_path(destination, parked); !park) {
            remove_quietly(staging);
            return Error { "Failed to park existing pack directory: " + park.error().message };
        }
        // On failure the old folder is moved back, and the caller gets the error of this rename,
        // not of the move back.
        if (auto moved = rename_path(staging, destination); !moved) {
            (void)rename_path(parked, destination);
            remove_quietly(staging);
            return Error { "Failed to commit pack directory: " + moved.error().message };
        }
        (void)remove_path_if_exists(parked);
    }
    auto installed = QF_TRY(read_pack_manifest(destination));
    // The lambda limits the state lock to the read, so it is no longer held when the registry is
    // changed.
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
    // Reinstalling a pack recorded as enabled keeps it enabled; with no record, or one that is
    // false, the status is Installed.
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

// A pack.json at the top wins without looking further. Otherwise exactly one direct subfolder must
// have one: "demo/pack.json" gives "demo", while "a/pack.json" beside "b/pack.json" is an error.
// Deeper levels are not searched.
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
    // Placed inside the packs folder so that commit_pack_directory can take the contents by
    // rename; the leading dot hides it from the load.
    auto folder = packs_folder / (".extract-" + pid_text() + "-" + millis_text());
    remove_quietly(folder);
    // Early returns leave only this lambda, so the cleanup after it runs whether unpacking, the
    // root search or the commit fails.
    auto result = [&]() -> Result<PackStatus> {
        // Private to the user while it is being filled.
        if (::mkdir(folder.c_str(), 0700) != 0)
            return Error { "Failed to create zip extract directory: " + os_error_text(errno) };
        QF_TRY_VOID(detail::extract_pack_archive(host.limits, source, folder));
        auto root = QF_TRY(find_pack_root(folder));
        return commit_pack_directory(host, host_dir, root, true);
    }();
    // If the root was a subfolder, the outer folder and anything beside the root are still here
    // after the commit. If the root was the folder itself, a successful commit has already moved
    // it away.
    remove_quietly(folder);
    return result;
}

} // namespace

PackInstallResult install_pack_from_source(ExtensionHost const& host, std::string const& source_path)
{
    // The steps run in a lambda returning Result because QF_TRY hands back an Error, which is
    // turned into a PackInstallResult below.
    auto run = [&]() -> Result<PackStatus> {
        auto host_dir = QF_TRY(host.registry.dir());
        auto source = path_from_utf8(source_path);
        // take_source stays false here, so the user's own folder is copied and left where it is.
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

} // namespace qf::extension_host
