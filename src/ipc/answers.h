#pragma once

// Encoding helpers of command answers: an optional value as the value or null, a list as an array, and a
// domain result as an answer (the error as it is, the value through the caller's encoder).

#include "common/json_full.h"
#include "common/result.h"

#include <optional>
#include <utility>

namespace qf::ipc {

// The value (as Json converts it) or null.
template<class T> Json optional_json(std::optional<T> const& value)
{
    return value ? Json(*value) : Json(nullptr);
}
// The value through to_json, or null.
template<class T, class ToJson> Json optional_json(std::optional<T> const& value, ToJson&& to_json)
{
    return value ? Json(to_json(*value)) : Json(nullptr);
}

// Each item through to_json, in order, as an array.
template<class List, class ToJson> Json list_json(List const& items, ToJson&& to_json)
{
    Json out = Json::array();
    for (auto const& item : items)
        out.push_back(to_json(item));
    return out;
}

// The error of a failed result, or its value through to_json.
template<class T, class ToJson> Result<Json> answer_of(Result<T> result, ToJson&& to_json)
{
    if (!result)
        return std::move(result).error();
    return Json(to_json(std::move(result).value()));
}

} // namespace qf::ipc
