/*
 * Finds a free loopback port, starts a program as a child process and waits until a port accepts
 * connections. A test takes the port first, hands it to the program it starts and then waits for
 * the listener. Both port functions build on loopback_socket, which either binds or connects.
 */
#include "node_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qf::test {

namespace {

// The caller owns the returned descriptor and must close it; on -1 nothing is left open.
int loopback_socket(int port, bool connect_to)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    int rc = connect_to ? ::connect(fd, raw, sizeof address) : ::bind(fd, raw, sizeof address);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int free_loopback_port()
{
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
    int fd = loopback_socket(0, false);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool wait_for_listener(int port, std::chrono::seconds cap)
{
    auto deadline = std::chrono::steady_clock::now() + cap;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try takes a new socket, since one whose connect failed cannot portably be used
        // again.
        int fd = loopback_socket(port, true);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::optional<process::Child> start_program(std::vector<std::string> argv,
    std::vector<std::pair<std::string, std::string>> env, std::optional<std::filesystem::path> cwd)
{
    process::SpawnOptions options;
    options.argv = std::move(argv);
    options.env_set = std::move(env);
    options.cwd = std::move(cwd);
    auto child = process::Child::spawn(options);
    if (!child)
        return std::nullopt;
    return std::move(child).value();
}

std::filesystem::path tool_runtime_pack_dir() { return QF_TOOL_RUNTIME_PACK_DIR; }
std::filesystem::path mcp_reference_dir() { return QF_MCP_REFERENCE_DIR; }

} // namespace qf::test
