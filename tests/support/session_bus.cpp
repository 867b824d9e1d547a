#include "session_bus.h"

#include "test_env.h"

#include <unistd.h>

namespace qf::test {

std::string read_line(UniqueFd& fd)
{
    std::string line;
    char c = 0;
    // Reads byte by byte so nothing after the line feed is taken from the pipe. A stream that ends
    // mid-line gives the part read.
    while (::read(fd.get(), &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

Result<PrivateSessionBus> PrivateSessionBus::start(std::filesystem::path const& socket)
{
    if (!process::find_program("dbus-daemon"))
        return Error { "no dbus-daemon on this host" };
    process::SpawnOptions daemon;
    // Without forking, the daemon stays the child that stop() kills and reaps; the address goes to
    // descriptor 1, the pipe read below.
    daemon.argv = { "dbus-daemon", "--session", "--nofork", "--print-address=1",
        "--address=unix:path=" + socket.string() };
    daemon.out = process::Stdio::Pipe;
    PrivateSessionBus bus;
    bus.m_daemon.emplace(QF_TRY(process::Child::spawn(daemon)));
    bus.m_address = read_line(bus.m_daemon->stdout_pipe());
    if (bus.m_address.empty())
        return Error { "dbus-daemon printed no address" };
    return bus;
}

Result<process::Child> PrivateSessionBus::start_service(
    std::filesystem::path const& record, std::vector<std::string> const& names) const
{
    process::SpawnOptions options;
    options.argv = { (build_bin_dir() / "qf-fake-bus-service").string(), record.string() };
    options.argv.insert(options.argv.end(), names.begin(), names.end());
    options.env_set = { { "DBUS_SESSION_BUS_ADDRESS", m_address } };
    options.out = process::Stdio::Pipe;
    auto service = QF_TRY(process::Child::spawn(options));
    if (auto said = read_line(service.stdout_pipe()); said != "ready")
        return Error { "the stand-in bus service did not start: " + said };
    return service;
}

void PrivateSessionBus::stop()
{
    // A second stop finds no daemon and does nothing.
    if (!m_daemon)
        return;
    m_daemon->kill_tree();
    (void)m_daemon->wait();
    m_daemon.reset();
}

} // namespace qf::test
