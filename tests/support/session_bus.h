#pragma once

// A private D-Bus session bus for one test, and the recording stand-in service (qf-fake-bus-service) that
// owns names on it. Both processes end with their objects.

#include "common/process.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::test {

// One line from a pipe, without its line feed ("" at the end of the stream).
std::string read_line(UniqueFd& fd);

class PrivateSessionBus {
public:
    // Starts dbus-daemon listening on `socket`; an error when it is missing or does not start.
    static Result<PrivateSessionBus> start(std::filesystem::path const& socket);

    std::string const& address() const { return m_address; }

    // Starts the stand-in service owning `names`, which appends every call it gets to `record`; answers
    // once the service has taken its names.
    Result<process::Child> start_service(
        std::filesystem::path const& record, std::vector<std::string> const& names) const;

    // Ends the bus now (services on it lose their connection).
    void stop();

private:
    std::optional<process::Child> m_daemon;
    std::string m_address;
};

} // namespace qf::test
