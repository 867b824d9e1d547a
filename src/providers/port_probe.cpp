/*
 * Tries a plain TCP connect to a loopback address and turns the outcome into a failure text, or
 * into nullopt when the outcome does not prove the port dead. loopback_refusal picks IPv4, IPv6
 * or, for "localhost", both, sends each through try_connect under one shared deadline, and only
 * then weighs the outcomes together. No data is sent on the connection.
 */
#include "providers/port_probe.h"

#include "common/text.h"
#include "common/unique_fd.h"
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace qf::providers {

namespace {

// Absent means this machine lacks the address, which counts neither for nor against the port.
// Unclear is an error that proves nothing, so it rules out a verdict of failure.
enum class Connect { Accepted, Refused, TimedOut, Absent, Unclear };

// One non-blocking connect, waited for until the deadline.
Connect try_connect(
    sockaddr const* address, socklen_t size, int family, std::chrono::steady_clock::time_point deadline)
{
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return errno == EAFNOSUPPORT ? Connect::Absent : Connect::Unclear;
    auto judge = [](int error) {
        switch (error) {
        case 0:
            return Connect::Accepted;
        case ECONNREFUSED:
            return Connect::Refused;
        case EADDRNOTAVAIL:
        case ENETUNREACH:
        case EAFNOSUPPORT:
            return Connect::Absent; // no such loopback address on this machine (IPv6 switched off)
        default:
            return Connect::Unclear;
        }
    };
    if (::connect(fd.get(), address, size) == 0)
        return Connect::Accepted;
    if (errno != EINPROGRESS)
        return judge(errno);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Connect::TimedOut;
        pollfd p { fd.get(), POLLOUT, 0 };
        // The cap of 60,000 ms keeps the value within int; a longer wait simply takes another turn
        // of the loop.
        int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Connect::Unclear;
        if (ready == 0)
            continue; // the deadline is checked at the top
        // POLLOUT only tells that the connect has ended, not how. SO_ERROR holds its result, 0
        // meaning success.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return Connect::Unclear;
        return judge(error);
    }
}

} // namespace

std::optional<std::string> loopback_refusal(LoopbackAddress const& address, std::chrono::milliseconds timeout)
{
    // With a timeout of 300 ms and "localhost", an IPv4 try that takes 200 ms leaves 100 ms for
    // IPv6.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<Connect> outcomes;
    if (address.host != "::1") {
        sockaddr_in v4 {};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(address.port);
        // inet_pton reads numeric addresses only, so the name is replaced beforehand.
        auto text = address.host == "localhost" ? std::string("127.0.0.1") : address.host;
        if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) != 1)
            return std::nullopt;
        outcomes.push_back(try_connect(reinterpret_cast<sockaddr const*>(&v4), sizeof v4, AF_INET, deadline));
    }
    if (address.host == "::1" || address.host == "localhost") {
        sockaddr_in6 v6 {};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(address.port);
        v6.sin6_addr = in6addr_loopback;
        outcomes.push_back(
            try_connect(reinterpret_cast<sockaddr const*>(&v6), sizeof v6, AF_INET6, deadline));
    }
    // One accepted or unclear connect settles on nullopt. IPv4 refused with IPv6 absent gives the
    // refusal text; one refused and one timed out gives the timeout text, which is tested first;
    // absent alone gives nullopt.
    bool refused = false, timed_out = false;
    for (auto outcome : outcomes) {
        if (outcome == Connect::Accepted || outcome == Connect::Unclear)
            return std::nullopt;
        refused = refused || outcome == Connect::Refused;
        timed_out = timed_out || outcome == Connect::TimedOut;
    }
    auto where = "Failed to connect to " + address.host + " port " + std::to_string(address.port) + ": ";
    if (timed_out)
        return where + "Connection timed out after " + std::to_string(timeout.count()) + " ms";
    if (refused)
        return where + os_error_text(ECONNREFUSED);
    return std::nullopt;
}

} // namespace qf::providers
