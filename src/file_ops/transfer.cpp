#include "file_ops/transfer.h"

#include "file_ops/delete.h"
#include "file_ops/paths.h"
#include "file_ops/result.h"
#include "platform/file_renames.h"
#include "platform/platform_adapter.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::file_ops {

namespace {

struct UndoRecord {
    bool moved { false };
    std::string target;
    std::string source;
    size_t parked_before { 0 }; // parked entries of the run before this placement
};

TransferOutcome cancelled_outcome()
{
    TransferOutcome outcome;
    outcome.cancelled = true;
    return outcome;
}

bool folder_is_empty(std::string const& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (auto* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// Undoes the log last first; an old entry that a placement replaced goes back to its name.
void undo_placed_entries(std::vector<UndoRecord> const& log, RunContext& run)
{
    for (auto record = log.rbegin(); record != log.rend(); ++record) {
        RunContext quiet(run.rules);
        if (record->moved)
            (void)move_entry_to(record->target, record->source, false, quiet);
        else
            (void)delete_entry_permanently(record->target);
        while (run.parked.size() > record->parked_before) {
            auto parked = run.parked.back();
            run.parked.pop_back();
            if (exists_unfollowed(parked.target))
                restore_parked(parked);
            else
                (void)platform::rename_noreplace(parked.parked_at, parked.target);
        }
    }
}

WithoutTrash without_trash(RunContext const& run)
{
    return run.permanent_replace ? WithoutTrash::Remove : WithoutTrash::KeepBeside;
}

// An old entry that a replace pushed out (lying at `aside`) goes to the trash under the name it had; what the
// trash refuses is noted where it was kept.
void drop_replaced(RunContext& run, std::string const& aside, std::string const& target)
{
    std::string kept;
    if (drop_replaced_entry(run.trash, aside, target, without_trash(run), &kept))
        run.replaced.push_back(run.rules.normalize_path(target));
    else if (!kept.empty())
        run.kept_replaced.emplace_back(run.rules.normalize_path(target), run.rules.normalize_path(kept));
}

// The old entries that replaces pushed out go to the trash under the names they had.
void drop_parked(RunContext& run)
{
    for (auto const& parked : run.parked)
        drop_replaced(run, parked.parked_at, parked.target);
    run.parked.clear();
}

// The first entry inside a merge of source into target that the policy would replace and the run may not.
std::optional<std::string> unrecyclable_in_merge(
    std::string const& source, std::string const& target, ConflictPolicy policy, RunContext const& run)
{
    for (auto const& name : folder_names(source).names) {
        auto child_source = join_path(source, name);
        auto child_target = join_path(target, name);
        if (same_place(child_source, child_target))
            continue;
        if (!is_symlink(child_source) && is_dir_followed(child_source) && is_dir_followed(child_target)) {
            if (auto found = unrecyclable_in_merge(child_source, child_target, policy, run))
                return found;
            continue;
        }
        auto resolved = resolve_target(target, name, child_source, policy, true);
        if (!resolved.skip && resolved.replace && !run.may_replace(resolved.path))
            return resolved.path;
    }
    return std::nullopt;
}

// The first entry a run from sources into the existing folder dest would replace and may not.
std::optional<std::string> unrecyclable_replace_in(std::vector<std::string> const& sources,
    std::string const& dest, ConflictPolicy policy, RunContext const& run, bool move)
{
    if (policy != ConflictPolicy::Replace || run.may_replace(dest))
        return std::nullopt;
    for (auto const& raw : sources) {
        auto source = require_existing_path(raw);
        auto name = source ? final_name(*source) : std::nullopt;
        if (!name || (move && same_folder(parent_path(*source).value_or(""), dest)))
            continue;
        auto target = resolve_target(dest, *name, *source, policy);
        if (target.merge) {
            if (auto found = unrecyclable_in_merge(*source, target.path, policy, run))
                return found;
        } else if (!target.skip && target.replace && !run.may_replace(target.path)) {
            return target.path;
        }
    }
    return std::nullopt;
}

Result<TransferOutcome> run_entries(std::vector<std::string> const& sources, std::string const& dest_text,
    ConflictPolicy policy, RunContext& run, bool move)
{
    auto dest = QF_TRY(require_existing_dir(dest_text));
    if (auto lost = unrecyclable_replace_in(sources, dest, policy, run, move))
        return Error { permanent_replace_refusal(final_name(*lost).value_or(*lost)) };
    TransferOutcome outcome;
    std::vector<UndoRecord> log;
    for (auto const& raw : sources) {
        if (run.cancelled()) {
            undo_placed_entries(log, run);
            return cancelled_outcome();
        }
        auto source = QF_TRY(require_existing_path(raw));
        if (move)
            QF_TRY_VOID(refuse_volume_root(run.rules, source));
        if (is_dir_followed(source) && is_path_inside_resolved(source, dest))
            return Error { std::string(move ? "Cannot move" : "Cannot copy")
                + " a folder into itself: " + run.rules.normalize_path(source) };
        auto name = final_name(source);
        if (!name)
            return Error { "Invalid source path: " + raw };
        if (move && same_folder(parent_path(source).value_or(""), dest)) {
            outcome.add(run.rules, source, source);
            continue;
        }
        auto target = resolve_target(dest, *name, source, policy);
        if (target.skip)
            continue;
        if (!move && same_place(target.path, source)) {
            outcome.add(run.rules, target.path, source);
            continue;
        }
        if (target.merge) {
            auto merged = QF_TRY(merge_folder_into(source, target.path, policy, move, run));
            if (merged.cancelled) {
                undo_placed_entries(log, run);
                return cancelled_outcome();
            }
            outcome.add_all(merged);
            if (move && folder_is_empty(source))
                ::rmdir(source.c_str());
            continue;
        }
        UndoRecord record { move, target.path, source, run.parked.size() };
        auto placed = move ? move_entry_to(source, target.path, target.replace, run)
                           : copy_entry_into(source, target.path, target.replace, run);
        if (!placed && run.cancelled()) {
            // Stopped inside this entry's bytes: its staging is gone, what came before goes back.
            undo_placed_entries(log, run);
            return cancelled_outcome();
        }
        QF_TRY_VOID(placed);
        outcome.add(run.rules, target.path, source);
        log.push_back(std::move(record));
    }
    return outcome;
}

Result<TransferOutcome> finish_run(Result<TransferOutcome> outcome, RunContext& run)
{
    // Completed or failed: what was replaced goes to the trash now; a cancel has already put it back.
    drop_parked(run);
    if (outcome) {
        outcome->replaced = run.replaced;
        outcome->kept_replaced = run.kept_replaced;
    }
    return outcome;
}

} // namespace

std::optional<std::string> find_unrecyclable_replace(std::vector<std::string> const& sources,
    std::string const& dest_dir, ConflictPolicy policy, RunContext const& run, bool move)
{
    auto dest = require_existing_dir(dest_dir);
    if (!dest)
        return std::nullopt;
    if (auto lost = unrecyclable_replace_in(sources, *dest, policy, run, move))
        return permanent_replace_refusal(final_name(*lost).value_or(*lost));
    return std::nullopt;
}

void TransferOutcome::add(
    platform::PathRules const& rules, std::string const& path, std::string const& source)
{
    paths.push_back(rules.normalize_path(path));
    sources.push_back(rules.normalize_path(source));
}

void TransferOutcome::add_all(TransferOutcome const& other)
{
    paths.insert(paths.end(), other.paths.begin(), other.paths.end());
    sources.insert(sources.end(), other.sources.begin(), other.sources.end());
}

ConflictPolicy parse_conflict_policy(std::optional<std::string> const& text)
{
    if (text && *text == "replace")
        return ConflictPolicy::Replace;
    if (text && *text == "skip")
        return ConflictPolicy::Skip;
    return ConflictPolicy::KeepBoth;
}

ResolvedTarget resolve_target(std::string const& dest_dir, std::string const& name, std::string const& source,
    ConflictPolicy policy, bool link_as_link)
{
    auto candidate = join_path(dest_dir, name);
    auto keep_both = [&] { return ResolvedTarget { false, next_copy_name(dest_dir, name), false, false }; };
    if (same_place(candidate, source)) {
        switch (policy) {
        case ConflictPolicy::KeepBoth:
            return keep_both();
        case ConflictPolicy::Replace:
            return ResolvedTarget { false, candidate, false, false };
        case ConflictPolicy::Skip:
            return ResolvedTarget { true, {}, false, false };
        }
    }
    if (!exists_followed(candidate)) {
        // A dangling link of that name is an entry too: it is only ever replaced on request.
        if (exists_unfollowed(candidate) && policy != ConflictPolicy::Replace)
            return policy == ConflictPolicy::Skip ? ResolvedTarget { true, {}, false, false } : keep_both();
        return ResolvedTarget { false, candidate, exists_unfollowed(candidate), false };
    }
    if (is_dir_followed(source) && is_dir_followed(candidate) && !(link_as_link && is_symlink(source)))
        return ResolvedTarget { false, candidate, false, true };
    switch (policy) {
    case ConflictPolicy::KeepBoth:
        return keep_both();
    case ConflictPolicy::Replace:
        return ResolvedTarget { false, candidate, true, false };
    case ConflictPolicy::Skip:
        break;
    }
    return ResolvedTarget { true, {}, false, false };
}

Result<void> copy_entry_into(
    std::string const& source, std::string const& target, bool replace, RunContext& run, bool link_as_link)
{
    if (same_place(target, source))
        return {};
    QF_TRY_VOID(refuse_volume_root(run.rules, target));
    if (replace && exists_unfollowed(target) && !run.may_replace(target))
        return Error { permanent_replace_refusal(final_name(target).value_or(target)) };
    return copy_through_staging(
        run.rules, source, target, replace, run.bytes(), &run.parked, run.cancel, link_as_link);
}

Result<void> move_entry_to(
    std::string const& source, std::string const& target, bool replace, RunContext& run, bool link_as_link)
{
    if (same_place(target, source))
        return {};
    QF_TRY_VOID(refuse_volume_root(run.rules, source));
    QF_TRY_VOID(refuse_volume_root(run.rules, target));
    if (replace && exists_unfollowed(target) && !run.may_replace(target))
        return Error { permanent_replace_refusal(final_name(target).value_or(target)) };
    // The old entry a replace pushes out is parked until the run ends (a cancel puts it back), then it
    // goes to the trash.
    auto* keep = &run.parked;
    auto source_volume = volume_key(source);
    auto target_volume = volume_key(target);
    if (source_volume && target_volume && *source_volume == *target_volume) {
        if (replace && exists_unfollowed(target)) {
            // Swap in one step, so the target name is never empty; the old entry then lies at the
            // source's name until it is parked beside its own name (where the next start looks for it
            // when a kill comes before the run's end).
            if (platform::rename_exchange(source, target)) {
                auto parked = staging_path_for(
                    parent_path(target).value_or("."), "replaced-" + final_name(target).value_or("item"));
                if (platform::rename_noreplace(source, parked))
                    keep->push_back({ target, parked });
                else
                    drop_replaced(run, source, target);
                return {};
            }
        } else if (platform::rename_noreplace(source, target)) {
            return {};
        } else if (errno == EEXIST) {
            return Error { "Destination already exists: " + run.rules.normalize_path(target) };
        }
        return safe_move(run.rules, source, target, replace, run.bytes(), keep, run.cancel, link_as_link);
    }
    bool taken = exists_unfollowed(target);
    if (!replace && taken)
        return Error { "Destination already exists: " + run.rules.normalize_path(target) };
    // An entry to be replaced is never renamed over: the staged move parks it for the trash.
    if (!taken && platform::rename_noreplace(source, target))
        return {};
    return safe_move(run.rules, source, target, replace, run.bytes(), keep, run.cancel, link_as_link);
}

Result<TransferOutcome> merge_folder_into(
    std::string const& source, std::string const& target, ConflictPolicy policy, bool move, RunContext& run)
{
    auto listed = folder_names(source);
    if (listed.open_error != 0)
        return Error { "Failed to read folder for merge: " + os_error(listed.open_error) };
    if (listed.read_error != 0)
        return Error { "Failed to read folder entry: " + os_error(listed.read_error) };
    auto const& names = listed.names;
    TransferOutcome outcome;
    for (auto const& name : names) {
        if (run.cancelled()) {
            outcome.cancelled = true;
            return outcome;
        }
        auto child_source = join_path(source, name);
        auto child_target = join_path(target, name);
        // A link inside the target can lead back to the source's own entry: nothing to place there.
        if (same_place(child_source, child_target)) {
            outcome.add(run.rules, child_target, child_source);
            continue;
        }
        if (!is_symlink(child_source) && is_dir_followed(child_source) && is_dir_followed(child_target)) {
            auto merged = QF_TRY(merge_folder_into(child_source, child_target, policy, move, run));
            outcome.add_all(merged);
            if (merged.cancelled) {
                outcome.cancelled = true;
                return outcome;
            }
            if (move && folder_is_empty(child_source))
                ::rmdir(child_source.c_str());
            continue;
        }
        auto resolved = resolve_target(target, name, child_source, policy, true);
        if (resolved.skip)
            continue;
        // Merged entries stay where they are after a cancel: what they replaced goes to the trash at once.
        // The cancel still reaches the bytes of the entry under way.
        RunContext inner(run.rules, run.emitter, run.cancel, run.trash);
        inner.permanent_replace = run.permanent_replace;
        auto placed = move ? move_entry_to(child_source, resolved.path, resolved.replace, inner, true)
                           : copy_entry_into(child_source, resolved.path, resolved.replace, inner, true);
        drop_parked(inner);
        run.replaced.insert(run.replaced.end(), inner.replaced.begin(), inner.replaced.end());
        run.kept_replaced.insert(
            run.kept_replaced.end(), inner.kept_replaced.begin(), inner.kept_replaced.end());
        if (!placed && run.cancelled()) {
            outcome.cancelled = true;
            return outcome;
        }
        QF_TRY_VOID(placed);
        outcome.add(run.rules, resolved.path, child_source);
    }
    return outcome;
}

Result<TransferOutcome> copy_entries(std::vector<std::string> const& sources, std::string const& dest_dir,
    ConflictPolicy policy, RunContext& run)
{
    return finish_run(run_entries(sources, dest_dir, policy, run, false), run);
}

Result<TransferOutcome> move_entries(std::vector<std::string> const& sources, std::string const& dest_dir,
    ConflictPolicy policy, RunContext& run)
{
    return finish_run(run_entries(sources, dest_dir, policy, run, true), run);
}

} // namespace qf::file_ops
