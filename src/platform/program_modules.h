#pragma once

// Parts of the program that need a large library (GTK, ICU, libzip, libsodium, GIO) live in modules beside
// the programs, each loaded the first time it is used. A command-line run that never needs a library does
// not pay for loading it and its dependencies, which costs more than most commands take.
//
// A module exports one C function that answers its table of functions. Its own functions live in a
// namespace of their own (`*_impl`) so they never collide with the program's names, which the programs
// export for the modules to call back.

#include "common/result.h"

#include <string>

namespace qf::platform {

// Loads `file` once (later calls answer the same, or the same error) and answers the address of its `entry`
// function. The module lies beside the running program in a build folder, and in {prefix}/lib/quenfold
// beside {prefix}/bin where the program is installed. The error reads "The <what> cannot be loaded: …".
Result<void*> program_module_entry(char const* file, char const* entry, char const* what);

// The table the module's entry function (`Table const* entry()`) answers.
template<class Table>
Result<Table const*> program_module(char const* file, char const* entry, char const* what)
{
    auto function = QF_TRY(program_module_entry(file, entry, what));
    return reinterpret_cast<Table const* (*)()>(function)();
}

} // namespace qf::platform
