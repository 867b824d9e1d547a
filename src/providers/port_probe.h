#pragma once

// Whether anything listens at a loopback gateway address, asked with a plain TCP connect. When no gateway
// runs, the health check learns that from the refused connect alone and never loads the HTTP client (and
// its TLS libraries) only to hear the port refuse.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::providers {

struct LoopbackAddress {
    std::string host; // as written: "localhost", a dotted 127.x.y.z address or "::1"
    std::uint16_t port { 0 };
};

// The host and port of an http(s) URL whose host is a loopback address written plainly (localhost,
// 127.x.y.z, [::1]; an optional decimal port; no user part). nullopt for anything else, so that a URL
// this reader might see differently from the HTTP client is always left to the client.
std::optional<LoopbackAddress> plain_loopback_address(std::string_view url);

// The failure text when every connect to the address is refused, or none completes within `timeout`;
// nullopt when one is accepted or the answer is not plain (the HTTP request then goes ahead as usual).
std::optional<std::string> loopback_refusal(
    LoopbackAddress const& address, std::chrono::milliseconds timeout);

} // namespace qf::providers
