/*
 * Keeps the favorites list as a JSON file and offers reading, toggling, lookup and the hand-off
 * add on top of it. A change takes the store lock, loads and validates the whole file, edits the
 * list in memory and writes it back before the lock is released. Paths are compared in normalized
 * form, on both the stored and the given side. load_favorites and save_favorites take no lock
 * themselves, so code that already holds it calls them directly.
 */
#include "favorites/favorites_store.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "common/json_store.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "favorites/store_io.h"
#include "folder_view/path_key.h"

#include <algorithm>
#include <limits>

namespace qf::favorites {

namespace fs = std::filesystem;

fs::path favorites_file(fs::path const& config_dir) { return config_dir / "favorites.json"; }

// Separators change only when path_form reports Windows form: "C:/Work/" then becomes "C:\Work\".
// In other forms a backslash may be part of a name, so the text is left alone after trimming.
std::string normalize_favorite_path(std::string_view text)
{
    auto out = trim(text);
    if (folder_view::path_form(out) == folder_view::PathForm::Windows)
        std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool favorites_contain_path(std::vector<FavoriteItem> const& items, std::string_view text)
{
    auto wanted = normalize_favorite_path(text);
    return std::any_of(items.begin(), items.end(), [&](FavoriteItem const& item) {
        // The stored path is normalized again because parse_favorites keeps the text exactly as
        // the file has it, and the file may have been edited elsewhere.
        return folder_view::same_place(normalize_favorite_path(item.path), wanted);
    });
}

namespace {

// Strict reading: one bad item fails the whole document, so a damaged list is reported and not
// silently shortened by the next save.
Result<FavoritesDocument> parse_favorites(std::string_view text)
{
    auto root = QF_TRY(read_json_tree(text));
    NodeReader read(NodeReader::Positions::Include);
    QF_TRY_VOID(read.object(root, "struct FavoritesDocument"));
    auto const* list = root.find("favorites");
    // A missing list is an error, not an empty store: {"favorites": []} is valid, {} is not.
    if (!list)
        return read.missing(root, "favorites");
    QF_TRY_VOID(read.array(*list));
    FavoritesDocument document;
    for (auto const& node : list->elements) {
        QF_TRY_VOID(read.object(node, "struct FavoriteItem"));
        FavoriteItem item;
        auto const* path = node.find("path");
        auto const* added_at = node.find("addedAt");
        auto const* is_dir = node.find("isDir");
        // All three keys are checked for presence before any value is read, so an item that lacks
        // "isDir" and has a number as "path" reports the missing key.
        if (!path)
            return read.missing(node, "path");
        if (!added_at)
            return read.missing(node, "addedAt");
        if (!is_dir)
            return read.missing(node, "isDir");
        item.path = QF_TRY(read.string(*path));
        item.added_at
            = QF_TRY(read.unsigned_integer(*added_at, std::numeric_limits<std::uint64_t>::max(), "u64"));
        item.is_dir = QF_TRY(read.boolean(*is_dir));
        document.favorites.push_back(std::move(item));
    }
    return document;
}

} // namespace

std::string serialize_favorites(FavoritesDocument const& document)
{
    Json list = Json::array();
    for (auto const& item : document.favorites)
        list.push_back(
            Json { { "path", item.path }, { "addedAt", item.added_at }, { "isDir", item.is_dir } });
    Json root = Json::object();
    root["favorites"] = std::move(list);
    // Indented by two spaces, with non-ASCII text kept as it is. The strict handler throws on a
    // string that is not valid UTF-8 instead of replacing bytes, which would store a different
    // path.
    return root.dump(2, ' ', false, Json::error_handler_t::strict);
}

Result<void> save_favorites(fs::path const& config_dir, std::vector<FavoriteItem> const& items)
{
    return detail::write_store_text(favorites_file(config_dir), "favorites",
        [&] { return serialize_favorites(FavoritesDocument { items }); });
}

// Loading can write: the callback saves an empty list for a missing file. That is why even plain
// readers go through the lock.
Result<FavoritesDocument> load_favorites(fs::path const& config_dir)
{
    return detail::load_store<FavoritesDocument>(favorites_file(config_dir), "favorites", parse_favorites,
        [&] { return save_favorites(config_dir, {}); });
}

Result<FavoritesDocument> get_favorites(fs::path const& config_dir)
{
    return with_store_lock(favorites_file(config_dir), [&] { return load_favorites(config_dir); });
}

// `is_dir` matters only when the path is added; a removal goes by the path alone.
Result<ToggleOutcome> toggle_favorite(fs::path const& config_dir, std::string_view path, bool is_dir)
{
    return with_store_lock(favorites_file(config_dir), [&]() -> Result<ToggleOutcome> {
        // load_favorites and not get_favorites, because the lock is already held here.
        auto document = QF_TRY(load_favorites(config_dir));
        auto normalized = normalize_favorite_path(path);
        if (normalized.empty())
            return Error { "Path is empty" };
        auto& items = document.favorites;
        auto found = std::find_if(items.begin(), items.end(), [&](FavoriteItem const& item) {
            return folder_view::same_place(normalize_favorite_path(item.path), normalized);
        });
        bool added = found == items.end();
        if (added)
            items.push_back(FavoriteItem { normalized, detail::now_ms(), is_dir });
        else
            items.erase(found);
        // `items` refers into `document`, so the save has to come before the document is moved
        // into the outcome. A failed save returns the error and no outcome.
        QF_TRY_VOID(save_favorites(config_dir, items));
        return ToggleOutcome { std::move(document), added, std::move(normalized) };
    });
}

// The lock covers only the load. The search runs on the loaded copy, so the answer can be outdated
// once another process changes the file.
Result<bool> contains_favorite(fs::path const& config_dir, std::string_view path)
{
    auto document = QF_TRY(get_favorites(config_dir));
    return favorites_contain_path(document.favorites, path);
}

Result<HandoffStatus> add_favorite_from_handoff(fs::path const& config_dir, std::string_view raw_path)
{
    // Checked before the lock is taken, so an empty or blank path neither opens nor creates the
    // store.
    auto normalized = normalize_favorite_path(raw_path);
    if (normalized.empty())
        return Error { "Path is empty" };
    return with_store_lock(favorites_file(config_dir), [&]() -> Result<HandoffStatus> {
        auto document = QF_TRY(load_favorites(config_dir));
        // Unlike toggle_favorite, a path that is already listed stays and nothing is written, so
        // repeating the menu action cannot remove a favorite.
        if (favorites_contain_path(document.favorites, normalized))
            return HandoffStatus::AlreadyPresent;
        std::error_code ec;
        // symlink_status does not follow links, so a link to a folder gives false. The error code
        // is left unread on purpose of the result: a path that does not exist also gives false and
        // is still added.
        bool is_dir = fs::is_directory(fs::symlink_status(path_from_utf8(normalized), ec));
        document.favorites.push_back(FavoriteItem { normalized, detail::now_ms(), is_dir });
        QF_TRY_VOID(save_favorites(config_dir, document.favorites));
        return HandoffStatus::Added;
    });
}

Result<HandoffStatus> add_favorite_from_handoff(std::string_view raw_path)
{
    auto config_dir = QF_TRY(resolve_app_config_dir());
    return add_favorite_from_handoff(config_dir, raw_path);
}

// The error is tested first because the status may be read only from a successful result. The path
// is printed as given, not in its stored form.
std::string handoff_report(std::string_view raw_path, Result<HandoffStatus> const& outcome)
{
    if (!outcome)
        return "QFD favorites shell verb failed: " + outcome.error().message;
    auto status = *outcome == HandoffStatus::Added ? "added" : "already present";
    return std::string("QFD favorites shell verb: ") + status + " (" + std::string(raw_path) + ")";
}

} // namespace qf::favorites
