#pragma once

// The terminal list the front end and the health view show.

#include <string>
#include <vector>

namespace qf::platform {

class Programs;

struct TerminalApp {
    std::string id;
    std::string name;
    bool available { false };
    bool supports_elevation { false };
};

// The terminals `programs` detects, in their order, without the executable paths.
std::vector<TerminalApp> list_terminal_apps(Programs const& programs);

} // namespace qf::platform
