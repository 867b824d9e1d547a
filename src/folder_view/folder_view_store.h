#pragma once

// Per-folder view memory: one record per folder, keyed by the folder's comparison key, kept in
// "folder-view-memory.json" in the configuration folder. Records are stored as the page sends them,
// typed but never compared with the values the page uses.

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qf {
struct JsonNode;
}

namespace qf::platform {
class PathRules;
}

namespace qf::folder_view {

struct FolderView {
    std::optional<std::string> view_mode;
    std::optional<std::string> sort_column;
    std::optional<std::string> sort_direction;
    std::optional<std::string> group_by;
    std::optional<std::string> group_direction;
    std::optional<std::uint32_t> icon_size;
    std::optional<std::vector<std::string>> columns;
    std::optional<std::map<std::string, std::uint32_t>> column_widths;
    std::optional<std::vector<std::string>> filter_categories;
    std::optional<std::vector<std::string>> filter_extensions;

    bool operator==(FolderView const&) const = default;
};

struct StoreDoc {
    std::uint32_t version { 1 };
    std::map<std::string, FolderView> entries; // std::string orders keys by their bytes
};

enum class IncludePositions { Yes, No };

// A record from a JSON object: present fields typed, null as absent, other keys skipped. The error is
// the reason of the first mistyped field.
Result<FolderView> folder_view_from_node(JsonNode const& node, IncludePositions positions);
// The record with its present fields in their fixed order.
Json folder_view_to_json(FolderView const& view);

std::filesystem::path folder_view_store_file(std::filesystem::path const& config_dir);

// How the store file was found. Damaged content and a missing file both read as the empty store; the
// difference matters only to writers, which keep damaged content aside and never replace a file they
// could not read.
enum class StoreState { Missing, Good, Damaged, Unreadable };
struct StoreRead {
    StoreDoc doc;
    StoreState state { StoreState::Missing };
    std::string read_error; // the system's error when Unreadable
};

StoreRead read_folder_view_store(std::filesystem::path const& file);
Result<void> write_folder_view_store(std::filesystem::path const& file, StoreDoc const& doc);

// The operations behind the four commands; each holds the store's lock for its whole cycle. Folders are
// keyed by the host's `paths`.
Result<void> save_folder_view(platform::PathRules const& paths, std::filesystem::path const& config_dir,
    std::string const& path, FolderView view);
std::optional<FolderView> load_folder_view(
    platform::PathRules const& paths, std::filesystem::path const& config_dir, std::string const& path);
Result<std::uint64_t> clear_folder_views(platform::PathRules const& paths,
    std::filesystem::path const& config_dir, std::optional<std::string> const& path);
std::uint64_t count_folder_views(std::filesystem::path const& config_dir);

} // namespace qf::folder_view
