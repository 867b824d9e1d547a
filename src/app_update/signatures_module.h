#pragma once

// The hash and the Ed25519 check behind the release-feed signatures, in a module of their own
// (libsodium), loaded the first time an update is verified.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qf::app_update {

// The running state of a SHA-256 over bytes given in pieces (the library's own state, opaque here).
struct Sha256State {
    alignas(16) unsigned char bytes[128];
};

struct SignaturesModule {
    bool (*ready)(); // false when the library failed to start
    void (*blake2b_512)(std::string_view data, unsigned char out[64]);
    void (*sha256_init)(Sha256State* state);
    void (*sha256_update)(Sha256State* state, std::string_view data);
    void (*sha256_final)(Sha256State* state, unsigned char out[32]);
    // True when the 64-byte signature verifies over the message under the 32-byte public key.
    bool (*ed25519_verify)(
        unsigned char const signature[64], std::string_view message, unsigned char const public_key[32]);
};

inline constexpr char const* SIGNATURES_MODULE_FILE = "libqf-signatures.so";

// The module, loaded once; an error text when it or libsodium cannot be loaded or started.
Result<SignaturesModule const*> signatures_module();

} // namespace qf::app_update

extern "C" qf::app_update::SignaturesModule const* qf_signatures_module_v1();
