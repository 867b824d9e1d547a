#pragma once

// The guard every navigator command passes its path through: empty paths and URI locations are refused
// with fixed texts that callers return unchanged. It only decides; it never rewrites the path.

#include "common/result.h"

#include <string_view>

namespace qf::navigator {

Result<void> ensure_native_path(std::string_view path);

} // namespace qf::navigator
