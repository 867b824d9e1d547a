#pragma once

// One-folder changes: rename, new folder, new empty file, shortcuts (.lnk files) and new-file templates.

#include "common/result.h"
#include "file_ops/result.h"
#include "file_ops/transfer.h"
#include "platform/recycle_bin.h"

#include <string>
#include <vector>

namespace qf::file_ops {

// The paths answered are in the display spelling of the host's `rules`.

// With replace an existing file of the new name goes to `trash` and the answer names it under `replaced`.
// Where the trash cannot take it, it is removed only with permanent_replace; otherwise the rename is
// refused before anything changes (the code "replace_permanent").
FileOpResult rename_entry(platform::PathRules const& rules, std::string const& path,
    std::string const& new_name, bool replace, platform::RecycleBinAdapter* trash,
    bool permanent_replace = false);
FileOpResult create_dir(platform::PathRules const& rules, std::string const& parent, std::string const& name);
FileOpResult create_file(
    platform::PathRules const& rules, std::string const& parent, std::string const& name);
// With the Replace policy an existing shortcut of the name goes to `trash` (removed where there is none).
FileOpResult create_shortcuts(platform::PathRules const& rules, std::vector<std::string> const& sources,
    std::string const& dest_dir, ConflictPolicy policy, platform::RecycleBinAdapter* trash);

// The bytes of a Windows shell link to target with working folder working_dir.
std::string build_shell_link(std::string const& target, std::string const& working_dir, bool target_is_dir);

struct NewFileTemplate {
    std::string extension;
    std::string label;
    std::string default_name;
};
// From the user's Templates folder (xdg-user-dirs), at most 40, sorted by label; the text document alone
// when there are none. A Templates entry naming the home folder itself (by `rules`) turns the folder off.
std::vector<NewFileTemplate> new_file_templates(platform::PathRules const& rules);

} // namespace qf::file_ops
