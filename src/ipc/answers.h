#pragma once

// Encoding helpers of command answers: an optional value as the value or null, and a domain result as an
// answer (the error as it is, the value through the caller's encoder).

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

// The error of a failed result, or its value through to_json.
template<class T, class ToJson> Result<Json> answer_of(Result<T> result, ToJson&& to_json)
{
    if (!result)
        return std::move(result).error();
    return Json(to_json(std::move(result).value()));
}

} // namespace qf::ipc
