#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class DesktopApps;
class HttpClient;
class Programs;
} // namespace qf::platform

namespace qf::settings {
class SettingReader;
}

namespace qf::open_with {

class Presenters;

// The host's parts the commands use; they outlive the table.
struct OpenWithHost {
    platform::Programs const& programs;
    platform::DesktopApps const& apps;
    platform::HttpClient const& http; // fetches a torrent address
    Presenters const& presenters; // the desktop program's menu and dialog, when it has a window
    settings::SettingReader const& settings; // the open tools' settings
};

// Opening with the default program, the Open-with dialog, the trash folder, torrents, terminals, open
// tools and the desktop's context menu.
void register_commands(ipc::CommandTable& table, OpenWithHost host);

} // namespace qf::open_with
