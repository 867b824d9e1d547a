#include "common/json_full.h"

// The one compiled copy of the JSON value type's members (declared extern in json_full.h).
template class nlohmann::basic_json<nlohmann::ordered_map>;
