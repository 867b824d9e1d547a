/*
 * Moves entries to the trash or deletes them for good, brings them back, and disposes of old
 * entries that a replace pushed aside. The two batch deletes work through their paths in order,
 * checking that each exists and is no volume root before touching it, and stop at the first
 * failure, so entries handled earlier stay deleted. Trash work goes through an adapter pointer
 * that may be null, and each function taking one has its own answer for that case. Links are
 * handled apart from files and trees, so that removing one leaves its target alone.
 */
#include "file_ops/delete.h"

#include "common/working_names.h"
#include "file_ops/paths.h"
#include "file_ops/result.h"
#include "file_ops/safe_io.h"
#include "platform/file_renames.h"
#include "platform/paths.h"
#include "platform/platform_adapter.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::file_ops {

namespace {

// Puts the caller's wording in place of the general phrase in a volume root refusal; a message
// without that phrase comes back unchanged.
std::string replace_phrase(std::string message, std::string_view phrase)
{
    static constexpr std::string_view original = "destructive op on a volume root";
    if (auto at = message.find(original); at != std::string::npos)
        message.replace(at, original.size(), phrase);
    return message;
}

// An item of a trash lies in its "files" folder and has its record in "info" beside it: deleting the
// item for good removes the record too, so no trash tool lists an item that is gone.
void forget_trash_record(std::string const& path)
{
    auto folder = parent_path(path);
    auto name = final_name(path);
    if (!folder || !name || final_name(*folder).value_or("") != "files")
        return;
    auto trash = parent_path(*folder);
    if (!trash)
        return;
    // For "/t/files/a.txt" this gives "/t/info/a.txt.trashinfo".
    auto record = join_path(join_path(*trash, "info"), *name + ".trashinfo");
    struct stat st;
    // lstat does not follow links, so a link or folder under the record's name is left alone.
    if (::lstat(record.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(record.c_str());
}

} // namespace

// Neither rmdir nor unlink follows a link. There is no check here that the path is a link: a plain
// file would be unlinked too, while a folder with contents makes rmdir fail. Callers therefore
// test for a link first.
Result<void> delete_link_only(std::string const& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return Error { "Failed to stat link for delete: " + last_os_error() };
    if (S_ISDIR(st.st_mode)) {
        if (::rmdir(path.c_str()) != 0)
            return Error { "Failed to delete directory link: " + last_os_error() };
        return {};
    }
    if (::unlink(path.c_str()) != 0)
        return Error { "Failed to delete file link: " + last_os_error() };
    return {};
}

Result<void> delete_entry_permanently(std::string const& path)
{
    struct stat st;
    // Links are tested before stat, which would follow them: a dangling link can still be deleted,
    // and a link to a folder never reaches the tree removal.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return delete_link_only(path);
    if (::stat(path.c_str(), &st) != 0)
        return Error { "Failed to permanently delete: " + last_os_error() };
    if (auto removed = remove_file_or_tree(path); !removed) {
        // The inner message loses its own prefix up to the first ": ", so "Failed to remove:
        // Permission denied" would become "Failed to permanently delete: Permission denied".
        auto message = removed.error().message;
        auto colon = message.find(": ");
        return Error { "Failed to permanently delete: "
            + (colon == std::string::npos ? message : message.substr(colon + 2)) };
    }
    return {};
}

Result<std::vector<std::string>> delete_to_recycle_bin(platform::PathRules const& rules,
    std::vector<std::string> const& paths, platform::RecycleBinAdapter* adapter)
{
    std::vector<std::string> done;
    for (auto const& text : paths) {
        auto path = QF_TRY(require_existing_target(text));
        if (auto root = refuse_volume_root(rules, path); !root)
            return Error { replace_phrase(root.error().message, "move to Recycle Bin for a volume root") };
        // A missing adapter and a refused move both end up here, so the link fallback below serves
        // both.
        std::optional<std::string> failure;
        if (!adapter) {
            failure = TRASH_UNAVAILABLE;
        } else if (auto moved = adapter->delete_item(path, text); !moved) {
            failure = moved.error().message;
        }
        if (failure) {
            // A link the trash refuses is removed as a link: its target is never touched.
            if (!is_symlink(path))
                return Error { *failure };
            if (auto removed = delete_link_only(path); !removed)
                return Error { *failure + "; link-only fallback also failed: " + removed.error().message };
        }
        done.push_back(rules.normalize_path(path));
    }
    return done;
}

Result<std::vector<std::string>> delete_permanently(
    platform::PathRules const& rules, std::vector<std::string> const& paths)
{
    std::vector<std::string> done;
    for (auto const& text : paths) {
        auto path = QF_TRY(require_existing_target(text));
        if (auto root = refuse_volume_root(rules, path); !root)
            return Error { replace_phrase(root.error().message, "permanently delete a volume root") };
        QF_TRY_VOID(delete_entry_permanently(path));
        // Runs only once the entry is gone; a failed deletion returns earlier and leaves the
        // item's record in place.
        forget_trash_record(path);
        done.push_back(rules.normalize_path(path));
    }
    return done;
}

Result<std::vector<std::string>> restore_from_recycle_bin(
    std::vector<std::string> const& paths, platform::RecycleBinAdapter* adapter, bool keep_both)
{
    if (!adapter)
        return Error { TRASH_UNAVAILABLE };
    if (paths.empty())
        return std::vector<std::string> {};
    auto restored = QF_TRY(adapter->restore(paths));
    // What stayed behind because its place is taken.
    std::vector<std::string> taken;
    for (auto const& path : paths) {
        auto const& wanted = path;
        // Both sides are compared by path after trimming the requested text, since the adapter is
        // handed the untrimmed list.
        bool back = std::any_of(restored.begin(), restored.end(),
            [&](std::string const& done) { return same_path(done, platform::trim_path_text(wanted)); });
        // A path that did not come back counts as taken only if something stands there, even a
        // dangling link. If nothing does, it is simply missing from the answer, without an error.
        if (!back && exists_unfollowed(std::string(platform::trim_path_text(path))))
            taken.emplace_back(platform::trim_path_text(path));
    }
    if (taken.empty())
        return restored;
    // Only the first taken name is reported, and items the adapter has already restored stay
    // restored.
    if (!keep_both) {
        auto name = final_name(taken.front()).value_or(taken.front());
        return Error { "Cannot restore: a file named '" + name + "' already exists" };
    }
    for (auto const& path : taken) {
        auto folder = parent_path(path).value_or(".");
        auto target = next_copy_name(folder, final_name(path).value_or("item"));
        // An item that cannot be restored under its copy name is left out of the answer, and the
        // rest are still tried.
        if (adapter->restore_to(path, target))
            restored.push_back(target);
    }
    return restored;
}

Result<std::vector<std::string>> restore_replacing(
    std::vector<std::string> const& paths, platform::RecycleBinAdapter* adapter)
{
    if (!adapter)
        return Error { TRASH_UNAVAILABLE };
    std::vector<std::string> restored;
    for (auto const& path : paths) {
        std::string trimmed(platform::trim_path_text(path));
        if (trimmed.empty())
            continue;
        // An error ends the loop with earlier swaps left in place, while a false answer only
        // leaves this path out of the result.
        if (QF_TRY(adapter->restore_swapping(trimmed)))
            restored.push_back(trimmed);
    }
    return restored;
}

bool drop_replaced_entry(platform::RecycleBinAdapter* trash, std::string const& aside,
    std::string const& original, WithoutTrash without_trash, std::string* kept_as)
{
    if (trash && trash->delete_item_as(aside, original))
        return true;
    // True is reserved for the trash, so removal answers false as well.
    if (without_trash == WithoutTrash::Remove) {
        (void)remove_file_or_tree(aside);
        return false;
    }
    auto name = final_name(original).value_or("item");
    std::string stem = name, extension;
    // Only the last dot splits the name, and a leading dot does not: "a.tar.gz" gives "a.tar
    // (replaced).gz", ".profile" gives ".profile (replaced)".
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    auto folder = parent_path(original).value_or(".");
    auto kept = next_free_path(folder, stem + " (replaced)" + extension, stem, " (replaced)", extension);
    // Should even that fail, it stays under its parked name, where the next start's sweep finds it.
    if (platform::rename_noreplace(aside, kept) && kept_as)
        *kept_as = kept;
    return false;
}

void sweep_working_names(platform::RecycleBinAdapter* trash)
{
    sweep_working_folders(
        [trash](std::filesystem::path const& parked, std::filesystem::path const& original) {
            return trash && trash->delete_item_as(parked.string(), original.string()).has_value();
        });
}

// Without an adapter every path is returned; order and spelling stay as given.
std::vector<std::string> paths_without_recycle_bin(
    std::vector<std::string> const& paths, platform::RecycleBinAdapter* adapter)
{
    std::vector<std::string> out;
    for (auto const& path : paths)
        if (!adapter || !adapter->volume_supports_recycle_bin(path))
            out.push_back(path);
    return out;
}

} // namespace qf::file_ops
