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

// A decimal number without a sign or leading zeros (the HTTP client may read those as octal).
std::optional<unsigned> plain_decimal(std::string_view text)
{
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool plain_ipv4_loopback(std::string_view host)
{
    if (!platform::is_loopback_host(host) || host == "localhost" || host == "::1")
        return false;
    while (!host.empty()) {
        auto dot = host.find('.');
        if (!plain_decimal(host.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    return true;
}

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
        int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Connect::Unclear;
        if (ready == 0)
            continue; // the deadline is checked at the top
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return Connect::Unclear;
        return judge(error);
    }
}

} // namespace

std::optional<LoopbackAddress> plain_loopback_address(std::string_view url)
{
    std::uint16_t port = 0;
    if (starts_with_ignore_ascii_case(url, "http://")) {
        url.remove_prefix(7);
        port = 80;
    } else if (starts_with_ignore_ascii_case(url, "https://")) {
        url.remove_prefix(8);
        port = 443;
    } else {
        return std::nullopt;
    }
    auto authority = url.substr(0, url.find_first_of("/?#"));
    if (authority.find_first_of("@%\\ \t") != std::string_view::npos)
        return std::nullopt;
    std::string_view host, port_text;
    bool has_port = false;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos || authority.substr(1, close - 1) != "::1")
            return std::nullopt;
        host = "::1";
        auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            has_port = true;
            port_text = rest.substr(1);
        }
    } else {
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            has_port = true;
            port_text = authority.substr(colon + 1);
        }
        if (equals_ignore_ascii_case(host, "localhost"))
            host = "localhost";
        else if (!plain_ipv4_loopback(host))
            return std::nullopt;
    }
    if (has_port) {
        auto value = plain_decimal(port_text);
        if (!value || *value == 0 || *value > 65535)
            return std::nullopt;
        port = static_cast<std::uint16_t>(*value);
    }
    return LoopbackAddress { std::string(host), port };
}

std::optional<std::string> loopback_refusal(LoopbackAddress const& address, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<Connect> outcomes;
    if (address.host != "::1") {
        sockaddr_in v4 {};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(address.port);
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
