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
    virtual bool supports_list_restore() const = 0;
    virtual bool volume_supports_recycle_bin(std::string_view path) const = 0;
};

} // namespace qf::platform
