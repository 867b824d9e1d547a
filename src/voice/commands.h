#pragma once

namespace qf::ipc {
class CommandTable;
}

namespace qf::platform {
class HostInfo;
class HttpClient;
} // namespace qf::platform

namespace qf::voice {

// voice_start, voice_selftest, voice_stop and voice_cancel (asynchronous; a failure rejects with the
// {code, message, status} record). The host's `info` and the HTTP client `http` outlive the table.
void register_commands(
    ipc::CommandTable& table, platform::HostInfo const& info, platform::HttpClient const& http);

} // namespace qf::voice
