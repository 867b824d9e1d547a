#include "knowledge_service/records.h"

#include "common/json_full.h"
#include "ipc/args.h"

#include <cstdint>
#include <limits>

namespace qf::knowledge_service {

namespace {

// Reads the members of one JSON object; every problem names where it was found ("hits[2].title").
class Fields {
public:
    Fields(Json const& object, std::string where)
        : m_object(object)
        , m_where(std::move(where))
    {
    }

    static Result<Fields> of(Json const& value, std::string where)
    {
        if (!value.is_object())
            return Error { describe(ipc::type_mismatch(value, "a map"), where) };
        return Fields(value, std::move(where));
    }

    std::string at(std::string_view key) const
    {
        return m_where.empty() ? std::string(key) : m_where + "." + std::string(key);
    }

    // Present (null included) or nullptr.
    Json const* find(std::string_view key) const
    {
        auto it = m_object.find(key);
        return it == m_object.end() ? nullptr : &*it;
    }

    Result<Json const*> required(std::string_view key) const
    {
        auto const* value = find(key);
        if (!value)
            return Error { "missing field `" + std::string(key) + "`"
                + (m_where.empty() ? std::string() : " at `" + m_where + "`") };
        return value;
    }

    Result<std::string> string(std::string_view key) const
    {
        auto const* value = QF_TRY(required(key));
        return as_string(*value, at(key));
    }

    // Absent or null: null.
    Result<Json> nullable_string(std::string_view key) const
    {
        auto const* value = find(key);
        if (!value || value->is_null())
            return Json(nullptr);
        return Json(QF_TRY(as_string(*value, at(key))));
    }

    Result<Json> nullable_boolean(std::string_view key) const
    {
        auto const* value = find(key);
        if (!value || value->is_null())
            return Json(nullptr);
        if (!value->is_boolean())
            return Error { describe(ipc::type_mismatch(*value, "a boolean"), at(key)) };
        return *value;
    }

    template<class T> Result<T> unsigned_integer(Json const& value, std::string const& where) const
    {
        char const* expected = sizeof(T) == 4 ? "u32" : "u64";
        if (value.is_number_unsigned()) {
            auto v = value.get<std::uint64_t>();
            bool fits = true;
            if constexpr (sizeof(T) < sizeof(std::uint64_t))
                fits = v <= std::numeric_limits<T>::max();
            if (fits)
                return static_cast<T>(v);
            return Error { describe(
                "invalid value: integer `" + std::to_string(v) + "`, expected " + expected, where) };
        }
        if (value.is_number_integer())
            return Error { describe("invalid value: integer `" + std::to_string(value.get<std::int64_t>())
                    + "`, expected " + expected,
                where) };
        return Error { describe(ipc::type_mismatch(value, expected), where) };
    }

    static std::string describe(std::string const& text, std::string const& where)
    {
        return where.empty() ? text : text + " at `" + where + "`";
    }

private:
    static Result<std::string> as_string(Json const& value, std::string const& where)
    {
        if (!value.is_string())
            return Error { describe(ipc::type_mismatch(value, "a string"), where) };
        return value.get<std::string>();
    }

    Json const& m_object;
    std::string m_where;
};

Result<Json> read_ref(Json const& value, std::string const& where)
{
    auto fields = QF_TRY(Fields::of(value, where));
    Json out = Json::object();
    out["kind"] = QF_TRY(fields.string("kind"));
    out["key"] = QF_TRY(fields.string("key"));
    out["display"] = QF_TRY(fields.string("display"));
    return out;
}

// An optional list of references: absent is empty, null is refused.
Result<Json> read_refs(Fields const& fields, std::string_view key)
{
    Json out = Json::array();
    auto const* value = fields.find(key);
    if (!value)
        return out;
    auto where = fields.at(key);
    if (!value->is_array())
        return Error { Fields::describe(ipc::type_mismatch(*value, "a sequence"), where) };
    for (std::size_t i = 0; i < value->size(); ++i)
        out.push_back(QF_TRY(read_ref((*value)[i], where + "[" + std::to_string(i) + "]")));
    return out;
}

Result<Json> read_hit(Json const& value, std::string const& where)
{
    auto fields = QF_TRY(Fields::of(value, where));
    Json out = Json::object();
    out["path"] = QF_TRY(fields.string("path"));
    out["title"] = QF_TRY(fields.string("title"));
    auto const* line = QF_TRY(fields.required("line"));
    out["line"] = QF_TRY(fields.unsigned_integer<std::uint32_t>(*line, fields.at("line")));
    out["lines"] = QF_TRY(fields.string("lines"));
    auto const* score = QF_TRY(fields.required("score"));
    if (!score->is_number())
        return Error { Fields::describe(ipc::type_mismatch(*score, "f64"), fields.at("score")) };
    out["score"] = score->get<double>();
    out["snippet"] = QF_TRY(fields.string("snippet"));
    out["refs"] = QF_TRY(read_refs(fields, "refs"));
    return out;
}

Result<Json> read_index_info(Json const& value)
{
    if (value.is_null())
        return Json(nullptr);
    auto fields = QF_TRY(Fields::of(value, "index"));
    Json out = Json::object();
    out["root"] = QF_TRY(fields.nullable_string("root"));
    for (char const* key : { "docs", "chunks" }) {
        auto const* count = fields.find(key);
        if (!count || count->is_null())
            out[key] = nullptr;
        else
            out[key] = QF_TRY(fields.unsigned_integer<std::uint64_t>(*count, fields.at(key)));
    }
    return out;
}

Result<Json> read_window(Json const& value)
{
    if (value.is_null())
        return Json(nullptr);
    auto fields = QF_TRY(Fields::of(value, "window"));
    Json out = Json::object();
    auto const* active = QF_TRY(fields.required("active"));
    if (!active->is_boolean())
        return Error { Fields::describe(ipc::type_mismatch(*active, "a boolean"), fields.at("active")) };
    out["active"] = active->get<bool>();
    out["expiresAt"] = QF_TRY(fields.nullable_string("expiresAt"));
    auto const* scope = fields.find("scope");
    if (!scope || scope->is_null()) {
        out["scope"] = nullptr;
    } else {
        if (!scope->is_array())
            return Error { Fields::describe(ipc::type_mismatch(*scope, "a sequence"), fields.at("scope")) };
        Json list = Json::array();
        for (std::size_t i = 0; i < scope->size(); ++i) {
            auto const& item = (*scope)[i];
            if (!item.is_string())
                return Error { Fields::describe(ipc::type_mismatch(item, "a string"),
                    fields.at("scope") + "[" + std::to_string(i) + "]") };
            list.push_back(item);
        }
        out["scope"] = std::move(list);
    }
    out["by"] = QF_TRY(fields.nullable_string("by"));
    return out;
}

// A boolean that may be absent (then fallback) but not null or of another kind.
Result<bool> optional_boolean(Fields const& fields, std::string_view key, bool fallback)
{
    auto const* value = fields.find(key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        return Error { Fields::describe(ipc::type_mismatch(*value, "a boolean"), fields.at(key)) };
    return value->get<bool>();
}

bool is_label_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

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
    auto fields = QF_TRY(Fields::of(value, ""));
    Json out = Json::object();
    Json hits = Json::array();
    if (auto const* raw = fields.find("hits")) {
        if (!raw->is_array())
            return Error { Fields::describe(ipc::type_mismatch(*raw, "a sequence"), "hits") };
        for (std::size_t i = 0; i < raw->size(); ++i)
            hits.push_back(QF_TRY(read_hit((*raw)[i], "hits[" + std::to_string(i) + "]")));
    }
    out["hits"] = std::move(hits);
    out["refs"] = QF_TRY(read_refs(fields, "refs"));
    if (auto const* total = fields.find("total"))
        out["total"] = QF_TRY(fields.unsigned_integer<std::uint32_t>(*total, "total"));
    else
        out["total"] = 0;
    out["mode"] = QF_TRY(fields.nullable_string("mode"));
    out["index"] = nullptr;
    if (auto const* index = fields.find("index"))
        out["index"] = QF_TRY(read_index_info(*index));
    out["root"] = QF_TRY(fields.nullable_string("root"));
    return out;
}

Result<Json> read_doc(Json const& value)
{
    auto fields = QF_TRY(Fields::of(value, ""));
    Json out = Json::object();
    out["ok"] = QF_TRY(optional_boolean(fields, "ok", false));
    out["path"] = QF_TRY(fields.string("path"));
    out["root"] = QF_TRY(fields.nullable_string("root"));
    out["content"] = QF_TRY(fields.string("content"));
    return out;
}

Result<Json> read_vault_status(Json const& value)
{
    auto fields = QF_TRY(Fields::of(value, ""));
    Json out = Json::object();
    out["ok"] = QF_TRY(optional_boolean(fields, "ok", false));
    out["window"] = nullptr;
    if (auto const* window = fields.find("window"))
        out["window"] = QF_TRY(read_window(*window));
    out["mapExists"] = QF_TRY(fields.nullable_boolean("mapExists"));
    return out;
}

Result<Json> read_vault_reveal(Json const& value)
{
    auto fields = QF_TRY(Fields::of(value, ""));
    Json out = Json::object();
    out["name"] = QF_TRY(fields.string("name"));
    out["label"] = QF_TRY(fields.string("label"));
    out["sensitivity"] = QF_TRY(fields.nullable_string("sensitivity"));
    out["masked"] = QF_TRY(fields.nullable_string("masked"));
    out["value"] = QF_TRY(fields.nullable_string("value"));
    return out;
}

bool is_index_relative_path(std::string_view path)
{
    if (path.empty() || path.size() > 1024)
        return false;
    if (path.find('\0') != std::string_view::npos || path.find(':') != std::string_view::npos)
        return false;
    if (path.front() == '/' || path.front() == '\\')
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find_first_of("/\\", start);
        auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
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
    if (text.substr(0, prefix.size()) != prefix || text.size() < prefix.size() + 1 + 1 + 8 + 1)
        return false;
    auto rest = text.substr(prefix.size());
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
