#pragma once

// Copy and move of a list of sources into one folder: conflict policy, merging of folders, placement of
// one entry by staged copy or rename, cancellation with undo.

#include "common/result.h"
#include "file_ops/progress.h"
#include "file_ops/safe_io.h"
#include "platform/recycle_bin.h"

#include <optional>
#include <string>
#include <vector>

namespace qf::file_ops {

enum class ConflictPolicy { KeepBoth, Replace, Skip };
ConflictPolicy parse_conflict_policy(std::optional<std::string> const& text);

struct ResolvedTarget {
    bool skip { false };
    std::string path;
    bool replace { false };
    bool merge { false };
};

struct TransferOutcome {
    std::vector<std::string> paths;
    bool cancelled { false };
    // The paths whose old entries went to the trash for a replace.
    std::vector<std::string> replaced;
    std::vector<std::string> sources; // the source of each path, at its position
    // Old entries the trash refused, kept beside their old names: (old path, path kept under).
    std::vector<std::pair<std::string, std::string>> kept_replaced;

    // Notes an entry placed at path from source (both answered in the display spelling of rules).
    void add(platform::PathRules const& rules, std::string const& path, std::string const& source);
    void add_all(TransferOutcome const& other);
};

// What a run holds while it goes: the host's path rules (for the paths it answers), the cancel flag, the
// byte callback, the trash that takes what a replace pushed out, whether the caller agreed that what the
// trash cannot take is deleted for good (otherwise such a replace is refused before it is made), the old
// entries that replaces parked (kept until the run ends, so that a cancel can put them back) and the paths
// whose old entries went to the trash.
struct RunContext {
    explicit RunContext(platform::PathRules const& path_rules, ProgressEmitter* progress = nullptr,
        CancelFlag cancel_flag = {}, platform::RecycleBinAdapter* recycle_bin = nullptr)
        : rules(path_rules)
        , emitter(progress)
        , cancel(std::move(cancel_flag))
        , trash(recycle_bin)
    {
    }

    platform::PathRules const& rules;
    ProgressEmitter* emitter { nullptr };
    CancelFlag cancel;
    platform::RecycleBinAdapter* trash { nullptr };
    bool permanent_replace { false };
    std::vector<ParkedEntry> parked;
    std::vector<std::string> replaced;
    std::vector<std::pair<std::string, std::string>> kept_replaced;

    bool cancelled() const { return cancel && cancel->load(); }
    // Whether an old entry at path may be replaced: the trash takes it, or the caller agreed to lose it.
    bool may_replace(std::string const& path) const
    {
        return permanent_replace || (trash && trash->volume_supports_recycle_bin(path));
    }
    ByteCallback bytes() const { return emitter ? emitter->byte_callback() : ByteCallback {}; }
};

// link_as_link: the source is an entry inside a tree, so a link there is the link itself (never merged
// into or followed), as it is in a copied tree.
ResolvedTarget resolve_target(std::string const& dest_dir, std::string const& name, std::string const& source,
    ConflictPolicy policy, bool link_as_link = false);
Result<void> copy_entry_into(std::string const& source, std::string const& target, bool replace,
    RunContext& run, bool link_as_link = false);
Result<void> move_entry_to(std::string const& source, std::string const& target, bool replace,
    RunContext& run, bool link_as_link = false);
Result<TransferOutcome> merge_folder_into(
    std::string const& source, std::string const& target, ConflictPolicy policy, bool move, RunContext& run);

// The refusal of a run that would replace an entry whose old entry neither the trash takes nor the caller
// agreed to lose, found before anything is placed; none where there is no such entry. Only looked for where
// the trash does not serve the destination: the entries a run replaces lie there (a link to another volume
// inside a merge is refused where it is placed). The engines below refuse such a run themselves.
std::optional<std::string> find_unrecyclable_replace(std::vector<std::string> const& sources,
    std::string const& dest_dir, ConflictPolicy policy, RunContext const& run, bool move);

Result<TransferOutcome> copy_entries(std::vector<std::string> const& sources, std::string const& dest_dir,
    ConflictPolicy policy, RunContext& run);
Result<TransferOutcome> move_entries(std::vector<std::string> const& sources, std::string const& dest_dir,
    ConflictPolicy policy, RunContext& run);

} // namespace qf::file_ops
