/*
 * Carries ready-made JSON text through the ordinary answer and error types and writes both out as
 * text. An answer travels as a binary value with a reserved subtype, an error as a message behind
 * a mark; the readers test for these and otherwise treat the input as ordinary. answer_line joins
 * both paths into one line.
 */
#include "ipc/answer_text.h"

#include "common/json_full.h"

namespace qf::ipc {

namespace {
constexpr std::uint64_t SERIALIZED_JSON_SUBTYPE = 0x4a53; // "JS"
constexpr std::string_view JSON_ERROR_MARK = "\x1bjson-error:";

// The view points into the error's message and must not outlive it.
std::optional<std::string_view> carried_json(Error const& error)
{
    std::string_view message = error.message;
    if (message.substr(0, JSON_ERROR_MARK.size()) != JSON_ERROR_MARK)
        return std::nullopt;
    return message.substr(JSON_ERROR_MARK.size());
}
} // namespace

Error json_error(Json const& value) { return Error { std::string(JSON_ERROR_MARK) + dump_compact(value) }; }

Json error_value(Error const& error)
{
    if (auto text = carried_json(error)) {
        // Parsing without exceptions lets a damaged payload fall back to the whole message, mark
        // included, as a JSON string.
        auto parsed = Json::parse(*text, nullptr, false);
        if (!parsed.is_discarded())
            return parsed;
    }
    return Json(error.message);
}

std::string error_text(Error const& error)
{
    if (auto text = carried_json(error))
        return std::string(*text);
    return error.message;
}

Json serialized_answer(std::vector<std::uint8_t> text)
{
    return Json::binary(std::move(text), SERIALIZED_JSON_SUBTYPE);
}

// Only the value itself is examined, so serialized text nested inside an object or array is not
// recognized. The view borrows the value's bytes.
std::optional<std::string_view> serialized_text(Json const& value)
{
    if (!value.is_binary())
        return std::nullopt;
    auto const& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != SERIALIZED_JSON_SUBTYPE)
        return std::nullopt;
    return std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

std::string answer_text(Json const& value)
{
    if (auto text = serialized_text(value))
        return std::string(*text);
    return dump_compact(value);
}

std::string wrapped_answer_text(std::string_view before, Json const& value, std::string_view after)
{
    std::string out;
    if (auto text = serialized_text(value)) {
        out.reserve(before.size() + text->size() + after.size());
        out.append(before).append(*text);
    } else {
        out.append(before).append(dump_compact(value));
    }
    out.append(after);
    return out;
}

std::string answer_line(std::optional<Json> const& id, Result<Json> const& answer)
{
    std::string line = "{";
    if (id)
        line += "\"id\":" + dump_compact(*id) + ",";
    // With id 7 the line begins {"id":7,"ok": and without one {"ok":.
    if (answer)
        return wrapped_answer_text(line + "\"ok\":", *answer, "}");
    line += "\"err\":" + dump_compact(error_value(answer.error()));
    line += "}";
    return line;
}

} // namespace qf::ipc
