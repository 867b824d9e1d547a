#pragma once

// The full list of the program's 208 commands and their kinds. The table grows as subsystems register
// their commands; a test holds every registered name and kind against this list.

#include "ipc/command_table.h"

#include <span>
#include <string_view>

namespace qf::ipc {

struct CatalogEntry {
    std::string_view name;
    CommandKind kind;
};

std::span<CatalogEntry const> command_catalog();

} // namespace qf::ipc
