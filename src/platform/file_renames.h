#pragma once

// Renames that the host does in one step, so no other process can slip a file in between a check and the
// rename. Both answer false with errno set when the rename did not happen (EEXIST: the target is there;
// EINVAL: the file system cannot do it in one step).

#include <string>

namespace qf::platform {

// Renames `from` to `to` only when nothing exists at `to`.
bool rename_noreplace(std::string const& from, std::string const& to);

// Swaps the two entries, both of which must exist.
bool rename_exchange(std::string const& a, std::string const& b);

} // namespace qf::platform
