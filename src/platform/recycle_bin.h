#pragma once

// The host's trash ("Recycle Bin"): moving one item into it, listing it and restoring items to where they
// were deleted from. On Linux it is the freedesktop Trash (home trash and per-volume trash folders).

#include "common/result.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform {

struct RecycleBinItem {
    std::string name; // the item's name as deleted
    std::string original_path; // where it was deleted from
    std::string recycle_path; // where it lies inside the trash
};

class RecycleBinAdapter {
public:
    virtual ~RecycleBinAdapter() = default;
    // path: checked and trimmed; path_text: as the command received it.
    virtual Result<void> delete_item(std::string const& path, std::string const& path_text) = 0;
    virtual Result<std::vector<RecycleBinItem>> list() = 0;
    // The original paths that were restored, in restore order.
    virtual Result<std::vector<std::string>> restore(std::vector<std::string> const& original_paths) = 0;
    // The newest item deleted from `original_path` put back at `target` instead; false when there is none
    // or it cannot be put there (an existing entry at `target` is never replaced).
    virtual bool restore_to(std::string const& original_path, std::string const& target)
    {
        (void)original_path;
        (void)target;
        return false;
    }
    // Moves the entry at `path` into the trash, recorded as deleted from `original_path` in the same folder
    // or a folder of the same volume: an old entry that a replace moved aside comes back to the name it had.
    virtual Result<void> delete_item_as(std::string const& path, std::string const& original_path)
    {
        (void)path;
        (void)original_path;
        return Error { "File trash is unavailable on this host" };
    }
    // Puts the newest item deleted from `original_path` back there; an entry that holds that name now goes
    // to the trash in its place (the undo of a replace). False when the trash holds no such item.
    virtual Result<bool> restore_swapping(std::string const& original_path)
    {
        (void)original_path;
        return Error { "File trash is unavailable on this host" };
    }
    virtual bool supports_list_restore() const = 0;
    virtual bool volume_supports_recycle_bin(std::string_view path) const = 0;
};

} // namespace qf::platform
