#pragma once

// Whether anything listens at a loopback gateway address, asked with a plain TCP connect. When no gateway
// runs, the health check learns that from the refused connect alone and never loads the HTTP client (and
// its TLS libraries) only to hear the port refuse.

#include "platform/http_client.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::providers {

// Only an address that platform::plain_loopback_address reads is probed.
using platform::LoopbackAddress;
using platform::plain_loopback_address;

// The failure text when every connect to the address is refused, or none completes within `timeout`;
// nullopt when one is accepted or the answer is not plain (the HTTP request then goes ahead as usual).
std::optional<std::string> loopback_refusal(
    LoopbackAddress const& address, std::chrono::milliseconds timeout);

} // namespace qf::providers
