#pragma once

// Small questions to the user's D-Bus session bus, asked only when such a bus is there.

#include <string>

namespace qf::platform::linux_host {

// True when a bus name is owned on the session bus; false without a bus or without an answer in time.
bool session_bus_name_has_owner(std::string const& name);

} // namespace qf::platform::linux_host
