/*
 * Turns a credential into prefixed, sealed text and back, using a crypto module loaded on demand
 * and a key kept in a file. Protecting may create that file; reading back never does. Failures
 * while protecting come back as errors, while reading back answers nullopt.
 */
#include "settings/secret_box.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_store.h"
#include "common/text.h"
#include "platform/program_modules.h"
#include "settings/secret_crypto.h"

#include <vector>

namespace qf::settings {

namespace {

// Marks sealed text and is cut off again before opening. Values already stored would no longer be
// recognised if it changed.
constexpr std::string_view PREFIX = "qfd-protected:v1:";
using Key = std::vector<unsigned char>;

// The crypto module, started; the error says why protection is unavailable.
Result<SecretCryptoModule const*> crypto()
{
    // Loaded once per process; a failed load is remembered too, so it is not tried again.
    static auto const loaded = platform::program_module<SecretCryptoModule>(
        SECRET_CRYPTO_MODULE_FILE, "qf_secret_crypto_module_v1", "credential protection module");
    auto module = QF_TRY(loaded);
    if (!module->ready())
        return Error { "the crypto library failed to start" };
    return module;
}

// nullopt when the key file does not exist.
Result<std::optional<Key>> read_key(SecretCryptoModule const& box, std::filesystem::path const& path)
{
    auto bytes = QF_TRY(read_file_if_exists(path));
    if (!bytes)
        return std::optional<Key> {};
    // An error, not a missing key: otherwise a new key would replace the file.
    if (bytes->size() != box.key_bytes)
        return Error { "the key file " + path.string() + " is damaged" };
    return std::optional<Key> { Key(bytes->begin(), bytes->end()) };
}

Result<Key> read_or_create_key(SecretCryptoModule const& box)
{
    auto path = QF_TRY(secret_key_path());
    // Looking and creating share one lock, so two callers cannot each make a key and overwrite the
    // other's.
    return with_store_lock(path, [&]() -> Result<Key> {
        if (auto existing = QF_TRY(read_key(box, path)))
            return *existing;
        Key key(box.key_bytes);
        box.random_bytes(key.data(), key.size());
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
    auto box = crypto();
    if (!box)
        return Error { "credential protection unavailable: " + box.error().message };
    auto key = read_or_create_key(**box);
    if (!key)
        return Error { "credential protection unavailable: " + key.error().message };
    // The key is wiped as soon as the box is sealed.
    auto encoded = (*box)->seal(plain, key->data());
    (*box)->wipe(key->data(), key->size());
    return std::string(PREFIX) + encoded;
}

std::optional<std::string> unprotect_secret(std::string_view stored)
{
    if (!is_protected_value(stored))
        return std::nullopt;
    auto box = crypto();
    auto path = secret_key_path();
    if (!box || !path)
        return std::nullopt;
    // Only reads, since a newly made key could not open an existing box.
    auto key = read_key(**box, *path);
    if (!key || !*key)
        return std::nullopt;
    // The key is wiped whether or not opening succeeds.
    auto plain = (*box)->open(stored.substr(PREFIX.size()), (**key).data());
    (*box)->wipe((**key).data(), (**key).size());
    return plain;
}

} // namespace qf::settings
