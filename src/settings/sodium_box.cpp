// The secret-crypto module: libsodium's secret-key box with a random nonce per value.

#include "settings/secret_crypto.h"

#include <sodium.h>
#include <vector>

namespace qf::settings::secret_impl {

namespace {

// sodium_init answers 0 at first, 1 when already initialised and -1 on failure. The static runs it
// once, also with several threads, and a failure is remembered for the rest of the process. It has
// to succeed before the other functions are used, as they do not check it.
bool ready()
{
    static bool const started = sodium_init() >= 0;
    return started;
}

void random_bytes(unsigned char* out, std::size_t size) { randombytes_buf(out, size); }

// The box is nonce, then authentication tag, then ciphertext, all in one base64 text. Five plain
// bytes give 24 + 16 + 5 = 45 bytes, or 60 characters.
std::string seal(std::string_view plain, unsigned char const* key)
{
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<unsigned char const*>(plain.data()), plain.size(), box.data(), key);
    std::string encoded(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes the terminating NUL, which must not become part of the string.
    encoded.resize(std::char_traits<char>::length(encoded.c_str()));
    return encoded;
}

std::optional<std::string> open(std::string_view encoded, unsigned char const* key)
{
    std::vector<unsigned char> box(encoded.size());
    size_t box_size = 0;
    if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &box_size, nullptr,
            sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    // Without this check the unsigned subtraction below would wrap. Exactly 40 bytes is valid and
    // opens to an empty string.
    if (box_size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    std::string plain(box_size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // Fails for a wrong key as well as for altered bytes; both give no value.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
            box.data() + crypto_secretbox_NONCEBYTES, box_size - crypto_secretbox_NONCEBYTES, box.data(), key)
        != 0)
        return std::nullopt;
    return plain;
}

void wipe(void* data, std::size_t size) { sodium_memzero(data, size); }

} // namespace

} // namespace qf::settings::secret_impl

extern "C" __attribute__((visibility("default"))) qf::settings::SecretCryptoModule const*
qf_secret_crypto_module_v1()
{
    namespace impl = qf::settings::secret_impl;
    static constexpr qf::settings::SecretCryptoModule table {
        crypto_secretbox_KEYBYTES,
        impl::ready,
        impl::random_bytes,
        impl::seal,
        impl::open,
        impl::wipe,
    };
    return &table;
}
