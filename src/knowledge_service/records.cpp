/*
 * Turns parsed JSON replies of the knowledge service into newly built records, and checks two
 * kinds of argument text. A reader opens the value as a record, pulls its members through typed
 * field readers and leaves at the first problem through QF_TRY, so the order of the reads decides
 * which fault is reported. The place of a nested record is handed down as text and ServiceWording
 * joins it to the fault. Members that a reader does not ask for do not reach its output. The
 * argument checks share no state with the readers and answer a plain yes or no.
 */
#include "knowledge_service/records.h"

#include "common/json_full.h"
#include "common/json_record.h"
#include "ipc/answers.h"

#include <cstdint>
#include <limits>

namespace qf::knowledge_service {

namespace {

using json_record::FieldAt;
using json_record::read_bool;
using json_record::read_f64;
using json_record::read_list;
using json_record::read_string;
using json_record::read_u32;
using json_record::read_u64;
using json_record::RecordView;
using json_record::ValueAt;

// Where a value was found: "hits[2].title", "index.docs", "window.scope[0]".
std::string place_of(FieldAt const& at)
{
    // A top-level record has an empty name, so its members are named by key alone. Record
    // "hits[2]" with key "refs" and item 0 gives "hits[2].refs[0]".
    auto place = at.record.empty() ? std::string(at.key) : std::string(at.record) + "." + std::string(at.key);
    if (at.item)
        place += "[" + std::to_string(*at.item) + "]";
    return place;
}

// The service's wording: every fault names where it was found ("... at `hits[2].title`").
class ServiceWording final : public json_record::Wording {
public:
    Error not_record(Json const& value, std::string_view record) const override
    {
        return Error { with_place(json_record::type_mismatch(value, "a map"), record) };
    }
    // The two sizes are ignored: an array standing where a record belongs gets the same "a map"
    // text as other wrong types.
    Error bad_length(Json const& array, std::string_view record, size_t, size_t) const override
    {
        return not_record(array, record);
    }
    // The place is the record that lacks the key, because the key has no value to point at:
    // "missing field `kind` at `hits[2].refs[0]`".
    Error missing(Json const&, std::string_view record, std::string_view key) const override
    {
        return Error { with_place("missing field `" + std::string(key) + "`", record) };
    }
    Error mismatch(Json const& value, FieldAt const& at, std::string_view expected) const override
    {
        return Error { with_place(json_record::type_mismatch(value, expected), place_of(at)) };
    }
    Error invalid(Json const&, FieldAt const& at, std::string reason) const override
    {
        return Error { with_place(std::move(reason), place_of(at)) };
    }

private:
    // The top-level record has an empty place, and its fault text is then left as it is, without
    // an empty pair of backticks.
    static std::string with_place(std::string text, std::string_view place)
    {
        return place.empty() ? text : text + " at `" + std::string(place) + "`";
    }
};

ServiceWording const WORDING;

// `where` becomes the record part of later fault places; top-level readers pass "".
Result<RecordView> open(Json const& value, std::string where)
{
    return RecordView::open_object(value, std::move(where), WORDING);
}

// All three members are required, and `kind` may be any string: it is not held against a list of
// known kinds.
Result<Json> read_ref(Json const& value, std::string const& where)
{
    auto fields = QF_TRY(open(value, where));
    Json out = Json::object();
    out["kind"] = QF_TRY(fields.field("kind", read_string));
    out["key"] = QF_TRY(fields.field("key", read_string));
    out["display"] = QF_TRY(fields.field("display", read_string));
    return out;
}

// A list of records, each read by `read_one` with the place of its item ("hits[2]").
template<class ReadOne> Result<Json> read_records(Json const& value, ValueAt const& at, ReadOne read_one)
{
    // The item's place becomes the record name of the nested reader, which is how faults deep in a
    // reply get their full path. One faulty item refuses the whole list.
    auto items = QF_TRY(read_list(value, at,
        [&](Json const& item, ValueAt const& item_at) { return read_one(item, place_of(item_at.at())); }));
    Json out = Json::array();
    for (auto& item : items)
        out.push_back(std::move(item));
    return out;
}

// An optional list of references: absent is empty, null is refused.
Result<Json> read_refs(RecordView const& fields, std::string_view key)
{
    // A null pointer means the key is absent. A JSON null is a found value and goes on to the list
    // reader.
    auto const* value = fields.find(key);
    if (!value)
        return Json::array();
    return read_records(*value, fields.at(key), read_ref);
}

// `refs` alone may be left out of a hit; a missing title or score refuses the whole reply.
Result<Json> read_hit(Json const& value, std::string const& where)
{
    auto fields = QF_TRY(open(value, where));
    Json out = Json::object();
    out["path"] = QF_TRY(fields.field("path", read_string));
    out["title"] = QF_TRY(fields.field("title", read_string));
    out["line"] = QF_TRY(fields.field("line", read_u32));
    out["lines"] = QF_TRY(fields.field("lines", read_string));
    out["score"] = QF_TRY(fields.field("score", read_f64));
    out["snippet"] = QF_TRY(fields.field("snippet", read_string));
    out["refs"] = QF_TRY(read_refs(fields, "refs"));
    return out;
}

// Null stays null, while an object with neither count nor root still yields an object whose three
// members are null.
Result<Json> read_index_info(Json const& value)
{
    if (value.is_null())
        return Json(nullptr);
    auto fields = QF_TRY(open(value, "index"));
    Json out = Json::object();
    out["root"] = ipc::optional_json(QF_TRY(fields.optional_field("root", read_string)));
    for (char const* key : { "docs", "chunks" })
        out[key] = ipc::optional_json(QF_TRY(fields.optional_field(key, read_u64)));
    return out;
}

// Only `active` is required once the window is an object. The other members are written as null
// when absent, so the record keeps its shape.
Result<Json> read_window(Json const& value)
{
    if (value.is_null())
        return Json(nullptr);
    auto fields = QF_TRY(open(value, "window"));
    Json out = Json::object();
    out["active"] = QF_TRY(fields.field("active", read_bool));
    out["expiresAt"] = ipc::optional_json(QF_TRY(fields.optional_field("expiresAt", read_string)));
    out["scope"] = ipc::optional_json(QF_TRY(fields.optional_field("scope", json_record::read_string_list)));
    out["by"] = ipc::optional_json(QF_TRY(fields.optional_field("by", read_string)));
    return out;
}

// Compares against ASCII ranges by hand, so the locale has no say and the bytes of a multi-byte
// UTF-8 character are refused.
bool is_label_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

// Must keep the same members as read_search_response, since a caller of search cannot tell which
// of the two made the answer.
Json empty_search_response()
{
    Json out = Json::object();
    out["hits"] = Json::array();
    out["refs"] = Json::array();
    out["total"] = 0;
    out["mode"] = nullptr;
    out["index"] = nullptr;
    out["root"] = nullptr;
    return out;
}

Result<Json> read_search_response(Json const& value)
{
    auto fields = QF_TRY(open(value, ""));
    Json out = Json::object();
    out["hits"] = Json::array();
    // An absent list leaves the empty array set above.
    if (auto const* hits = fields.find("hits"))
        out["hits"] = QF_TRY(read_records(*hits, fields.at("hits"), read_hit));
    out["refs"] = QF_TRY(read_refs(fields, "refs"));
    // The count is the service's own figure and is not compared with the number of hits; absent
    // means 0.
    out["total"] = QF_TRY(fields.field_or("total", read_u32, std::uint32_t { 0 }));
    out["mode"] = ipc::optional_json(QF_TRY(fields.optional_field("mode", read_string)));
    out["index"] = nullptr;
    if (auto const* index = fields.find("index"))
        out["index"] = QF_TRY(read_index_info(*index));
    out["root"] = ipc::optional_json(QF_TRY(fields.optional_field("root", read_string)));
    return out;
}

// `path` and `content` are required, whereas an absent `ok` reads as false and does not refuse the
// reply.
Result<Json> read_doc(Json const& value)
{
    auto fields = QF_TRY(open(value, ""));
    Json out = Json::object();
    out["ok"] = QF_TRY(fields.field_or("ok", read_bool, false));
    out["path"] = QF_TRY(fields.field("path", read_string));
    out["root"] = ipc::optional_json(QF_TRY(fields.optional_field("root", read_string)));
    out["content"] = QF_TRY(fields.field("content", read_string));
    return out;
}

Result<Json> read_vault_status(Json const& value)
{
    auto fields = QF_TRY(open(value, ""));
    Json out = Json::object();
    out["ok"] = QF_TRY(fields.field_or("ok", read_bool, false));
    out["window"] = nullptr;
    // An absent window and a null one both end as null in the answer.
    if (auto const* window = fields.find("window"))
        out["window"] = QF_TRY(read_window(*window));
    out["mapExists"] = ipc::optional_json(QF_TRY(fields.optional_field("mapExists", read_bool)));
    return out;
}

// `value` may come back null, so a caller that needs the secret has to test its type first, as
// vault_copy does.
Result<Json> read_vault_reveal(Json const& value)
{
    auto fields = QF_TRY(open(value, ""));
    Json out = Json::object();
    out["name"] = QF_TRY(fields.field("name", read_string));
    out["label"] = QF_TRY(fields.field("label", read_string));
    out["sensitivity"] = ipc::optional_json(QF_TRY(fields.optional_field("sensitivity", read_string)));
    out["masked"] = ipc::optional_json(QF_TRY(fields.optional_field("masked", read_string)));
    out["value"] = ipc::optional_json(QF_TRY(fields.optional_field("value", read_string)));
    return out;
}

bool is_index_relative_path(std::string_view path)
{
    if (path.empty() || path.size() > 1024)
        return false;
    // Refusing the colon anywhere rules out drive prefixes such as "C:" without parsing them.
    if (path.find('\0') != std::string_view::npos || path.find(':') != std::string_view::npos)
        return false;
    if (path.front() == '/' || path.front() == '\\')
        return false;
    std::size_t start = 0;
    // `<=` lets a path ending in a separator reach its last, empty piece: for "a/" the second
    // round starts at 2, finds no separator and stops. `start` cannot pass the size, which substr
    // would answer with an exception.
    while (start <= path.size()) {
        auto end = path.find_first_of("/\\", start);
        auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Whole pieces are compared, so "a/../b" is refused while "a..b" and "a/..b" pass.
        if (piece == "..")
            return false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return true;
}

bool is_vault_entry(std::string_view text)
{
    constexpr std::string_view prefix = "[REDACTED:";
    // The shortest entry has 10 prefix bytes, 1 label byte, a colon, 8 hash digits and "]", 21 in
    // all.
    if (text.substr(0, prefix.size()) != prefix || text.size() < prefix.size() + 1 + 1 + 8 + 1)
        return false;
    auto rest = text.substr(prefix.size());
    // The label ends at the first colon. For "[REDACTED:key-1:0a1b2c3d]" the rest is
    // "key-1:0a1b2c3d]", the colon is at 5 and the tail is "0a1b2c3d]", 9 bytes long. A further
    // colon would land in the tail and fail there.
    auto colon = rest.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    for (char c : rest.substr(0, colon)) {
        if (!is_label_char(c))
            return false;
    }
    auto tail = rest.substr(colon + 1);
    if (tail.size() != 9 || tail.back() != ']')
        return false;
    for (char c : tail.substr(0, 8)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace qf::knowledge_service
