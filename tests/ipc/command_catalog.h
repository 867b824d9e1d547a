#pragma once

// The full list of the program's 208 commands and their kinds, which the command table test holds the
// registered names and kinds against, both ways.

#include "ipc/command_table.h"

#include <span>
#include <string_view>

namespace qf::test {

struct CatalogEntry {
    std::string_view name;
    ipc::CommandKind kind;
};

std::span<CatalogEntry const> command_catalog();

} // namespace qf::test
