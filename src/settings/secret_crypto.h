#pragma once

// The secret-key box behind protected credential values, in a module of its own (libsodium), loaded the
// first time a value is protected or read back.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qf::settings {

struct SecretCryptoModule {
    std::size_t key_bytes;
    bool (*ready)(); // false when the library failed to start
    void (*random_bytes)(unsigned char* out, std::size_t size);
    // Base64 of nonce, tag and cipher text.
    std::string (*seal)(std::string_view plain, unsigned char const* key);
    // nullopt for text that is not such a box or was not sealed with this key.
    std::optional<std::string> (*open)(std::string_view encoded, unsigned char const* key);
    void (*wipe)(void* data, std::size_t size); // a zeroing the compiler keeps
};

inline constexpr char const* SECRET_CRYPTO_MODULE_FILE = "libqf-secrets.so";

} // namespace qf::settings

// The module's one exported symbol.
extern "C" qf::settings::SecretCryptoModule const* qf_secret_crypto_module_v1();
