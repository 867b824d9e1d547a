#pragma once

// The text formats of the Windows "net view" and "net use" commands, read as pure code.

#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::windows {

// The disk share names of a "net view \\host" table, in the order of the output.
std::vector<std::string> parse_net_view_output(std::string_view bytes);

struct NetUseShare {
    std::string name;
    std::string path;
};

// One record per line of a "net use" table that holds a remote name (a token starting with "\\").
std::vector<NetUseShare> parse_net_use_output(std::string_view bytes);

// The name rule of one remote-name token: its last component, or the token itself.
std::string net_use_share_name(std::string const& token);

} // namespace qf::platform::windows
