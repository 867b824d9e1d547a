#include "settings/secret_box.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_store.h"
#include "common/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qf::settings {

namespace {

constexpr std::string_view PREFIX = "qfd-protected:v1:";
using Key = std::vector<unsigned char>;

bool sodium_ready()
{
    static bool const ready = sodium_init() >= 0;
    return ready;
}

// nullopt when the key file does not exist.
Result<std::optional<Key>> read_key(std::filesystem::path const& path)
{
    auto bytes = QF_TRY(read_file_if_exists(path));
    if (!bytes)
        return std::optional<Key> {};
    if (bytes->size() != crypto_secretbox_KEYBYTES)
        return Error { "the key file " + path.string() + " is damaged" };
    return std::optional<Key> { Key(bytes->begin(), bytes->end()) };
}

Result<Key> read_or_create_key()
{
    auto path = QF_TRY(secret_key_path());
    return with_store_lock(path, [&]() -> Result<Key> {
        if (auto existing = QF_TRY(read_key(path)))
            return *existing;
        Key key(crypto_secretbox_KEYBYTES);
        randombytes_buf(key.data(), key.size());
        QF_TRY_VOID(write_file_atomic(
            path, std::string_view(reinterpret_cast<char const*>(key.data()), key.size()), 0600));
        return key;
    });
}

} // namespace

bool is_protected_value(std::string_view text) { return text.starts_with(PREFIX); }

Result<std::filesystem::path> secret_key_path()
{
    auto folder = QF_TRY(resolve_app_data_dir());
    return folder / "settings-secret.key";
}

Result<std::string> protect_secret(std::string_view plain)
{
    if (!sodium_ready())
        return Error { "credential protection unavailable: the crypto library failed to start" };
    auto key = read_or_create_key();
    if (!key)
        return Error { "credential protection unavailable: " + key.error().message };
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<unsigned char const*>(plain.data()), plain.size(), box.data(), key->data());
    std::string encoded(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::char_traits<char>::length(encoded.c_str()));
    sodium_memzero(key->data(), key->size());
    return std::string(PREFIX) + encoded;
}

std::optional<std::string> unprotect_secret(std::string_view stored)
{
    if (!is_protected_value(stored) || !sodium_ready())
        return std::nullopt;
    auto encoded = stored.substr(PREFIX.size());
    std::vector<unsigned char> box(encoded.size());
    size_t box_size = 0;
    if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &box_size, nullptr,
            sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    if (box_size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    auto path = secret_key_path();
    if (!path)
        return std::nullopt;
    auto key = read_key(*path);
    if (!key || !*key)
        return std::nullopt;
    std::string plain(box_size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
        box.data() + crypto_secretbox_NONCEBYTES, box_size - crypto_secretbox_NONCEBYTES, box.data(),
        (**key).data());
    sodium_memzero((**key).data(), (**key).size());
    if (opened != 0)
        return std::nullopt;
    return plain;
}

} // namespace qf::settings
