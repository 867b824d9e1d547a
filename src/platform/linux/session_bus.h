#pragma once

// Small questions to the user's D-Bus session bus, asked only when such a bus is there. Every call opens
// a private connection of its own, so a bus that goes away never takes the process with it.

#include "common/result.h"

#include <string>
#include <vector>

namespace qf::platform::linux_host {

// True when a bus name is owned on the session bus; false without a bus or without an answer in time.
bool session_bus_name_has_owner(std::string const& name);

// True when the name is owned or the bus can start a service for it.
bool session_bus_name_available(std::string const& name);

// The freedesktop file-manager interface (org.freedesktop.FileManager1.ShowItems): the items, as file URIs,
// shown selected in their folders. An error when no file manager owns or can be started for the name.
Result<void> file_manager_show_items(std::vector<std::string> const& uris);

// GNOME's previewer service behind the preview interface.
class GnomePreviewer {
public:
    static bool available();
    static Result<void> show(std::string const& uri);
    static Result<void> close();
};

} // namespace qf::platform::linux_host
