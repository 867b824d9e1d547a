// The signatures module: libsodium's BLAKE2b-512 and Ed25519 verification.

#include "app_update/signatures_module.h"

#include <sodium.h>

namespace qf::app_update::signatures_impl {

namespace {

bool ready()
{
    // sodium_init gives 0 on a first start, 1 when already started and -1 on failure. The static
    // keeps that answer, and its initialisation is thread-safe.
    static bool const started = sodium_init() >= 0;
    return started;
}

// Callers reserve Sha256State without seeing libsodium's own type, so the build must stop if the
// library's state outgrows 128 bytes or needs stricter alignment.
static_assert(sizeof(crypto_hash_sha256_state) <= sizeof(Sha256State::bytes));
static_assert(alignof(crypto_hash_sha256_state) <= alignof(Sha256State));

crypto_hash_sha256_state* sodium_state(Sha256State* state)
{
    return reinterpret_cast<crypto_hash_sha256_state*>(state->bytes);
}

void sha256_init(Sha256State* state) { crypto_hash_sha256_init(sodium_state(state)); }

void sha256_update(Sha256State* state, std::string_view data)
{
    crypto_hash_sha256_update(
        sodium_state(state), reinterpret_cast<unsigned char const*>(data.data()), data.size());
}

void sha256_final(Sha256State* state, unsigned char out[32])
{
    crypto_hash_sha256_final(sodium_state(state), out);
}

void blake2b_512(std::string_view data, unsigned char out[64])
{
    // A null key of length 0 selects the unkeyed hash.
    crypto_generichash(out, 64, reinterpret_cast<unsigned char const*>(data.data()), data.size(), nullptr, 0);
}

bool ed25519_verify(
    unsigned char const signature[64], std::string_view message, unsigned char const public_key[32])
{
    // libsodium returns 0 for a valid signature and -1 otherwise, hence the comparison.
    return crypto_sign_verify_detached(
               signature, reinterpret_cast<unsigned char const*>(message.data()), message.size(), public_key)
        == 0;
}

} // namespace

} // namespace qf::app_update::signatures_impl

extern "C" __attribute__((visibility("default"))) qf::app_update::SignaturesModule const*
qf_signatures_module_v1()
{
    namespace impl = qf::app_update::signatures_impl;
    // Filled by position, so the order must follow the struct's fields. Static storage keeps the
    // returned pointer valid after the call.
    static constexpr qf::app_update::SignaturesModule table {
        impl::ready,
        impl::blake2b_512,
        impl::sha256_init,
        impl::sha256_update,
        impl::sha256_final,
        impl::ed25519_verify,
    };
    return &table;
}
