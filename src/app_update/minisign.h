#pragma once

// Verification of a file against a minisign signature file and a minisign public key: pre-hashed
// (BLAKE2b-512) Ed25519 signatures only, the key id checked, and the global signature over the trusted
// comment checked too.

#include "common/result.h"

#include <string>
#include <string_view>

namespace qf::app_update {

// Error texts: "update pubkey file has no key line", "update pubkey invalid: {}",
// "update signature malformed: {}", "update signature rejected: {}".
Result<void> verify_minisign_signature(
    std::string_view data, std::string_view signature_text, std::string_view public_key_text);

} // namespace qf::app_update
