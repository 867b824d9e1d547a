#pragma once

// Which addresses the window treats as its own page and which it may hand to the default program.

#include <string_view>

namespace qf::shell {

// True when a URI is on the program's own origin (the custom scheme served from the binary).
bool is_own_page_uri(std::string_view uri);

// True for the URL schemes the opener may hand to the default program: http, https, mailto and tel
// (the scheme compared without regard to ASCII case).
bool url_in_opener_scope(std::string_view url);

} // namespace qf::shell
