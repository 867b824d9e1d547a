#pragma once

// Checks on download addresses.

#include "common/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace qf::app_update {

// True when the URL's host is one of the allowed names or below one of them. The host is the one the HTTP
// client itself would contact, so text that reads like an allowed host but reaches another one is refused.
// Refusals: "store url not http(s): {}", "store url missing host: {}".
Result<bool> check_store_url_allowed(std::string_view url, std::vector<std::string> const& allowed_hosts);

// Whether a computed SHA-256 digest is the hexadecimal text (either case, white space around it ignored).
bool sha256_digest_matches(unsigned char const digest[32], std::string_view expected);

} // namespace qf::app_update
