#pragma once

// Checks on download addresses and downloaded bytes.

#include "common/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace qf::app_update {

// True when the URL's host is one of the allowed names or below one of them. The host is the one the HTTP
// client itself would contact, so text that reads like an allowed host but reaches another one is refused.
// Refusals: "store url not http(s): {}", "store url missing host: {}".
Result<bool> check_store_url_allowed(std::string_view url, std::vector<std::string> const& allowed_hosts);

// The SHA-256 of the bytes against a hexadecimal text (either case, white space around it ignored).
// Error text when the hash library cannot be loaded.
Result<bool> verify_sha256_hex(std::string_view bytes, std::string_view expected);
// The same for a digest already computed.
bool sha256_digest_matches(unsigned char const digest[32], std::string_view expected);

} // namespace qf::app_update
