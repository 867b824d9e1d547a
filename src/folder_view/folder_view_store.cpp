/*
 * Keeps folder views in one JSON file that is read whole and, on a change, written whole. Reading
 * goes from bytes to a node tree to a StoreDoc, and the outcome is reported as a state beside a
 * document that can be used in any case. A change takes the store lock, reads, edits the map and
 * writes back, so the read has to stay inside the lock. The same record reader serves the store
 * file and views that arrive as command arguments.
 */
#include "folder_view/folder_view_store.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_store.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "folder_view/path_key.h"

#include <limits>

namespace qf::folder_view {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// A key that is not there yields a null pointer, so the pointer is tested before the kind.
bool is_null(JsonNode const* node) { return !node || node->kind == JsonNode::Kind::Null; }

} // namespace

Result<FolderView> folder_view_from_node(JsonNode const& node, IncludePositions positions)
{
    NodeReader read(
        positions == IncludePositions::Yes ? NodeReader::Positions::Include : NodeReader::Positions::Omit);
    // The lookups below go by key, so anything but an object is refused before them.
    QF_TRY_VOID(read.object(node, "struct FolderView"));
    FolderView view;
    auto text = [&](char const* key, std::optional<std::string>& field) -> Result<void> {
        auto const* value = node.find(key);
        if (!is_null(value))
            field = QF_TRY(read.string(*value));
        return {};
    };
    auto list = [&](char const* key, std::optional<std::vector<std::string>>& field) -> Result<void> {
        auto const* value = node.find(key);
        if (!is_null(value))
            field = QF_TRY(read.string_list(*value));
        return {};
    };
    QF_TRY_VOID(text("viewMode", view.view_mode));
    QF_TRY_VOID(text("sortColumn", view.sort_column));
    QF_TRY_VOID(text("sortDirection", view.sort_direction));
    QF_TRY_VOID(text("groupBy", view.group_by));
    QF_TRY_VOID(text("groupDirection", view.group_direction));
    // The upper bound makes the cast lossless: 4294967296 is an error and does not wrap to 0.
    if (auto const* value = node.find("iconSize"); !is_null(value))
        view.icon_size = static_cast<std::uint32_t>(QF_TRY(read.unsigned_integer(*value, U32_MAX, "u32")));
    QF_TRY_VOID(list("columns", view.columns));
    if (auto const* value = node.find("columnWidths"); !is_null(value)) {
        QF_TRY_VOID(read.object(*value, "a map"));
        std::map<std::string, std::uint32_t> widths;
        for (auto const& [name, width] : value->members)
            widths[name] = static_cast<std::uint32_t>(QF_TRY(read.unsigned_integer(width, U32_MAX, "u32")));
        // Set only after every width was read. An empty object gives a present but empty map,
        // which is written back as an empty object and so stays distinct from an absent field.
        view.column_widths = std::move(widths);
    }
    QF_TRY_VOID(list("filterCategories", view.filter_categories));
    QF_TRY_VOID(list("filterExtensions", view.filter_extensions));
    return view;
}

Json folder_view_to_json(FolderView const& view)
{
    Json out = Json::object();
    // Absent fields are left out, not written as null; folder_view_from_node reads both the same
    // way.
    auto put = [&](char const* key, auto const& field) {
        if (field)
            out[key] = *field;
    };
    put("viewMode", view.view_mode);
    put("sortColumn", view.sort_column);
    put("sortDirection", view.sort_direction);
    put("groupBy", view.group_by);
    put("groupDirection", view.group_direction);
    put("iconSize", view.icon_size);
    put("columns", view.columns);
    if (view.column_widths) {
        Json widths = Json::object();
        for (auto const& [name, width] : *view.column_widths)
            widths[name] = width;
        out["columnWidths"] = std::move(widths);
    }
    put("filterCategories", view.filter_categories);
    put("filterExtensions", view.filter_extensions);
    return out;
}

fs::path folder_view_store_file(fs::path const& config_dir) { return config_dir / "folder-view-memory.json"; }

namespace {

// All or nothing: one mistyped field in one entry fails the whole document. "version" is required,
// though its value is only checked to be a 32-bit number. "entries" may be missing, but a null
// there is an error, unlike a null field inside a record.
Result<StoreDoc> parse_store(std::string_view text)
{
    auto root = QF_TRY(read_json_tree(text));
    NodeReader read(NodeReader::Positions::Include);
    QF_TRY_VOID(read.object(root, "struct StoreDoc"));
    StoreDoc doc;
    auto const* version = root.find("version");
    if (!version)
        return read.missing(root, "version");
    doc.version = static_cast<std::uint32_t>(QF_TRY(read.unsigned_integer(*version, U32_MAX, "u32")));
    if (auto const* entries = root.find("entries")) {
        QF_TRY_VOID(read.object(*entries, "a map"));
        for (auto const& [key, entry] : entries->members)
            doc.entries[key] = QF_TRY(folder_view_from_node(entry, IncludePositions::Yes));
    }
    return doc;
}

} // namespace

// In every state but Good the document is the default one, version 1 without entries, so callers
// that only look up or count need not test the state.
StoreRead read_folder_view_store(fs::path const& file)
{
    StoreRead out;
    auto bytes = read_file_if_exists(file, "");
    if (!bytes) {
        out.state = StoreState::Unreadable;
        out.read_error = bytes.error().message;
        return out;
    }
    // No error and no content means that there is no file, which is the default state Missing. A
    // file of zero bytes is content and goes on to the parser.
    if (!*bytes)
        return out;
    auto doc = parse_store(**bytes);
    if (!doc) {
        out.state = StoreState::Damaged;
        return out;
    }
    out.doc = std::move(doc).value();
    out.state = StoreState::Good;
    return out;
}

Result<void> write_folder_view_store(fs::path const& file, StoreDoc const& doc)
{
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // The error code decides, since create_directories also returns false when the folder already
    // exists.
    if (ec)
        return Error { "Failed to create folder-view dir: " + os_error_text(ec.value()) };
    Json root = Json::object();
    root["version"] = doc.version;
    Json entries = Json::object();
    for (auto const& [key, view] : doc.entries)
        entries[key] = folder_view_to_json(view);
    root["entries"] = std::move(entries);
    std::string bytes;
    try {
        // The strict handler throws on text that is not valid UTF-8. Dumping to memory before
        // replace_file is called means that such a failure leaves the stored file as it was.
        bytes = root.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (std::exception const& e) {
        return Error { std::string("Failed to serialize folder view store: ") + e.what() };
    }
    return replace_file(file, bytes,
        { .error_prefix = "Failed to write folder view store: ",
            .commit_error_prefix = "Failed to commit folder view store: " });
}

namespace {

// The store as a writer may replace it: damaged content is moved aside first, and a file that exists
// but cannot be read stops the write so that nothing readable is lost.
Result<StoreDoc> read_for_change(fs::path const& file)
{
    auto read = read_folder_view_store(file);
    if (read.state == StoreState::Unreadable)
        return Error { "Failed to read folder view store: " + read.read_error };
    // The document of a damaged store is empty, so the writer starts afresh. If the old file
    // cannot be moved aside, the error ends the change before anything is overwritten.
    if (read.state == StoreState::Damaged)
        QF_TRY(keep_aside(file));
    return std::move(read.doc);
}

} // namespace

Result<void> save_folder_view(
    platform::PathRules const& paths, fs::path const& config_dir, std::string const& path, FolderView view)
{
    auto key = path_compare_key(paths, path);
    // Refused before the lock is taken, so a path without a key never touches the store.
    if (key.empty())
        return Error { "Cannot store a folder view for an empty path" };
    auto file = folder_view_store_file(config_dir);
    return with_store_lock(file, [&]() -> Result<void> {
        // Read inside the lock: a document read earlier could miss a record saved meanwhile, and
        // writing it back would drop that record.
        auto doc = QF_TRY(read_for_change(file));
        doc.version = 1;
        // The old record is replaced, not merged, so a field absent from the new view is gone
        // afterwards.
        doc.entries[key] = std::move(view);
        return write_folder_view_store(file, doc);
    });
}

std::optional<FolderView> load_folder_view(
    platform::PathRules const& paths, fs::path const& config_dir, std::string const& path)
{
    auto key = path_compare_key(paths, path);
    if (key.empty())
        return std::nullopt;
    // Reads outside the store lock and without looking at the state; an empty document simply has
    // no match.
    auto read = read_folder_view_store(folder_view_store_file(config_dir));
    auto it = read.doc.entries.find(key);
    if (it == read.doc.entries.end())
        return std::nullopt;
    return it->second;
}

Result<std::uint64_t> clear_folder_views(
    platform::PathRules const& paths, fs::path const& config_dir, std::optional<std::string> const& path)
{
    auto file = folder_view_store_file(config_dir);
    if (!path) {
        // A missing store creates nothing. The store and the lock file of its saves go together, under
        // the lock, so that no save of this process writes between the two removals.
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // store to remove.
        auto status = fs::symlink_status(file, ec);
        if (ec || !fs::exists(status))
            return std::uint64_t { 0 };
        return with_store_lock(file, [&]() -> Result<std::uint64_t> {
            std::error_code remove_ec;
            // remove returns false without an error when the file has gone since the check above,
            // and that counts as cleared.
            if (!fs::remove(file, remove_ec) && remove_ec)
                return Error { "Failed to clear folder view store: " + os_error_text(remove_ec.value()) };
            auto lock_file = file;
            // Appended to the name without a separator, which gives
            // "folder-view-memory.json.lock". The outcome of this second removal does not change
            // the answer.
            lock_file += ".lock";
            fs::remove(lock_file, remove_ec);
            return std::uint64_t { 0 };
        });
    }
    return with_store_lock(file, [&]() -> Result<std::uint64_t> {
        auto read = read_folder_view_store(file);
        // The file is rewritten only when a record was really erased. A damaged or unreadable
        // store is left untouched here, and the answer is then 0.
        if (read.state == StoreState::Good && read.doc.entries.erase(path_compare_key(paths, *path)) > 0)
            QF_TRY_VOID(write_folder_view_store(file, read.doc));
        // Counted from the file again, so the answer reflects what is stored after the write.
        return static_cast<std::uint64_t>(read_folder_view_store(file).doc.entries.size());
    });
}

std::uint64_t count_folder_views(fs::path const& config_dir)
{
    return read_folder_view_store(folder_view_store_file(config_dir)).doc.entries.size();
}

} // namespace qf::folder_view
