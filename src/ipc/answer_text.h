#pragma once

// A command may answer with JSON text it wrote itself (a listing of a large folder) instead of a value
// tree, which would take several times the memory of its text. The text rides in the answer as a value
// no command builds otherwise; every transport writes answers through answer_text, so the carried text is
// put into its envelope as it is.

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::ipc {

// Wraps compact JSON text (one complete value) as an answer value.
Json serialized_answer(std::vector<std::uint8_t> text);

// The carried text of a serialized answer, or nothing for an ordinary value.
std::optional<std::string_view> serialized_text(Json const& value);

// The compact JSON text of an answer value, whichever way it was made.
std::string answer_text(Json const& value);

// The same text between two fixed pieces (an envelope or an answer line), written once into a string of
// its final size: a listing's text of many MiB is copied once, not once per piece added around it.
std::string wrapped_answer_text(std::string_view before, Json const& value, std::string_view after);

// A rejection that carries a JSON value (a record with a code the front end branches on) in place of a
// text. The value rides in the error's message behind a marker no text starts with; transports write it
// through error_value, so the page receives the value itself.
Error json_error(Json const& value);

// What an error answer carries: its JSON value, or its message as a JSON string.
Json error_value(Error const& error);

// The error as one line of text: a carried value as compact JSON, else the message.
std::string error_text(Error const& error);

// One answer line of the line transports: {"id":…,"ok":…} or {"id":…,"err":"…"}, the id only when the
// request had one.
std::string answer_line(std::optional<Json> const& id, Result<Json> const& answer);

} // namespace qf::ipc
