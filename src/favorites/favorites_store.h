#pragma once

// The user's favorites: "favorites.json" in the configuration folder, a list in insertion order. The
// window's commands and the hand-off of a second process (started from a file manager's context menu)
// both change it, so every read–change–write holds the store's lock, which also excludes the other
// process.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qf::favorites {

struct FavoriteItem {
    std::string path;
    std::uint64_t added_at { 0 };
    bool is_dir { false };
};

struct FavoritesDocument {
    std::vector<FavoriteItem> favorites;
};

std::filesystem::path favorites_file(std::filesystem::path const& config_dir);

// The stored form of a path: trimmed, and for Windows-form text every "/" turned into "\". Nothing else
// changes: a trailing separator stays.
std::string normalize_favorite_path(std::string_view text);

// Whether an item has the same path as the text (both in stored form; same bytes, or equal ignoring
// ASCII case where the host ignores case).
bool favorites_contain_path(std::vector<FavoriteItem> const& items, std::string_view text);

// Store operations. The caller holds the lock (see with_favorites_lock). A missing file is written empty
// first; a file that is not a valid document fails with "Failed to parse favorites JSON: …".
Result<FavoritesDocument> load_favorites(std::filesystem::path const& config_dir);
Result<void> save_favorites(std::filesystem::path const& config_dir, std::vector<FavoriteItem> const& items);
std::string serialize_favorites(FavoritesDocument const& document);

struct ToggleOutcome {
    FavoritesDocument document;
    bool added { false };
    std::string path;
};

// The operations of the commands, each under the lock.
Result<FavoritesDocument> get_favorites(std::filesystem::path const& config_dir);
Result<ToggleOutcome> toggle_favorite(
    std::filesystem::path const& config_dir, std::string_view path, bool is_dir);
Result<bool> contains_favorite(std::filesystem::path const& config_dir, std::string_view path);

// The start-up hand-off of a process started with `--qfd-add-favorite PATH`: adds the path at the end
// unless it is already there. isDir is true for an existing folder that is not a symbolic link.
enum class HandoffStatus { Added, AlreadyPresent };
Result<HandoffStatus> add_favorite_from_handoff(std::string_view raw_path);
Result<HandoffStatus> add_favorite_from_handoff(
    std::filesystem::path const& config_dir, std::string_view raw_path);

// The line the hand-off writes to the standard error stream (without the line break):
// "QFD favorites shell verb: added (PATH)" with PATH as given, or "QFD favorites shell verb failed: …".
std::string handoff_report(std::string_view raw_path, Result<HandoffStatus> const& outcome);

} // namespace qf::favorites
