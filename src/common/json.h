#pragma once

// The JSON value type of the program: insertion-ordered objects, since most answers have a fixed key order.
// Headers include this forward declaration; .cpp files that build or read values include json_full.h.

#include <nlohmann/json_fwd.hpp>

namespace qf {
using Json = nlohmann::ordered_json;
}
