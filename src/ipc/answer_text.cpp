#include "ipc/answer_text.h"

#include "common/json_full.h"

namespace qf::ipc {

namespace {
constexpr std::uint64_t SERIALIZED_JSON_SUBTYPE = 0x4a53; // "JS"
}

Json serialized_answer(std::vector<std::uint8_t> text)
{
    return Json::binary(std::move(text), SERIALIZED_JSON_SUBTYPE);
}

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

std::string answer_line(std::optional<Json> const& id, Result<Json> const& answer)
{
    std::string line = "{";
    if (id)
        line += "\"id\":" + dump_compact(*id) + ",";
    if (answer)
        line += "\"ok\":" + answer_text(*answer);
    else
        line += "\"err\":" + dump_compact(Json(answer.error().message));
    line += "}";
    return line;
}

} // namespace qf::ipc
