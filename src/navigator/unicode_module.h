#pragma once

// The full Unicode case mapping needs ICU, whose libraries cost a command-line run more to load than most
// commands take; the mapping lives in a module of its own, loaded the first time text beyond ASCII is
// lower-cased.

#include <string>
#include <string_view>

namespace qf::navigator {

struct UnicodeModule {
    std::string (*lower)(std::string_view text); // the full default lower-case mapping
};

inline constexpr char const* UNICODE_MODULE_FILE = "libqf-unicode.so";

} // namespace qf::navigator

// The module's one exported symbol.
extern "C" qf::navigator::UnicodeModule const* qf_unicode_module_v1();
