/*
 * Checks a minisign signature over a block of data against a public key, both given as text.
 * verify_minisign_signature parses the key and then the signature into fixed-size arrays, compares
 * their key ids, hashes the data and verifies two Ed25519 signatures: one over the hash, one over
 * the first signature joined with the trusted comment. The cryptography comes from a library
 * loaded at run time, which signatures_module also hands to other code of the updater. The start
 * of an error text tells the stage: key, malformed signature or rejected signature.
 */
#include "app_update/minisign.h"

#include "app_update/signatures_module.h"
#include "common/base64.h"
#include "common/text.h"
#include "platform/program_modules.h"

#include <array>
#include <optional>
#include <vector>

namespace qf::app_update {

namespace {

constexpr char const* INVALID_ENCODING = "Invalid encoding in minisign data";
constexpr char const* UNSUPPORTED_ALGORITHM
    = "This signature algorithm is not supported by this implementation";
constexpr char const* KEY_MISMATCH = "The signature was created with a different key than the one provided";
constexpr char const* UNEXPECTED_ALGORITHM = "Unexpected signature algorithm";
constexpr char const* VERIFICATION_FAILED = "The signature verification failed";

// Splits at line feeds and drops one carriage return per line. The views point into `text`, which
// must outlive them. A final line feed yields a last empty line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

struct PublicKey {
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, 32> key {};
};

// Takes the first line that is neither blank nor an untrusted comment, so a bare key line without
// its comment works too. Later lines are not read.
Result<PublicKey> parse_public_key(std::string_view text)
{
    std::optional<std::string_view> key_line;
    for (auto line : lines_of(text)) {
        line = trim_view(line);
        if (line.empty() || line.rfind("untrusted comment:", 0) == 0)
            continue;
        key_line = line;
        break;
    }
    if (!key_line)
        return Error { "update pubkey file has no key line" };
    auto bytes = base64_decode(*key_line);
    // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key itself.
    if (!bytes || bytes->size() != 42)
        return Error { std::string("update pubkey invalid: ") + INVALID_ENCODING };
    if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D'))
        return Error { std::string("update pubkey invalid: ") + UNSUPPORTED_ALGORITHM };
    PublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

// The decoded signature text. `global_signature` covers `signature` followed by `trusted_comment`,
// so both must be kept byte for byte as they were read.
struct Signature {
    bool prehashed { false };
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, 64> signature {};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature {};
};

// Goes by line position, unlike the key parser: a blank line at the top shifts everything and
// makes the text malformed. Lines after the fourth are ignored.
Result<Signature> parse_signature(std::string_view text)
{
    auto malformed
        = [](char const* why) { return Error { std::string("update signature malformed: ") + why }; };
    auto lines = lines_of(text);
    if (lines.size() < 4)
        return malformed(INVALID_ENCODING);
    auto signature_bytes = base64_decode(trim_view(lines[1]));
    // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature.
    if (!signature_bytes || signature_bytes->size() != 74)
        return malformed(INVALID_ENCODING);
    constexpr std::string_view PREFIX = "trusted comment: ";
    // This line is not trimmed, because the comment is part of a signed message and a lost
    // trailing space would make the verification fail.
    if (lines[2].rfind(PREFIX, 0) != 0)
        return malformed(INVALID_ENCODING);
    auto global = base64_decode(trim_view(lines[3]));
    if (!global || global->size() != 64)
        return malformed(INVALID_ENCODING);
    auto& b = *signature_bytes;
    Signature signature;
    // The second letter's case tells what was signed: "Ed" the data itself, "ED" its hash.
    if (b[0] == 'E' && b[1] == 'd')
        signature.prehashed = false;
    else if (b[0] == 'E' && b[1] == 'D')
        signature.prehashed = true;
    else
        return malformed(UNSUPPORTED_ALGORITHM);
    std::copy(b.begin() + 2, b.begin() + 10, signature.key_id.begin());
    std::copy(b.begin() + 10, b.end(), signature.signature.begin());
    signature.trusted_comment = std::string(lines[2].substr(PREFIX.size()));
    std::copy(global->begin(), global->end(), signature.global_signature.begin());
    return signature;
}

} // namespace

Result<SignaturesModule const*> signatures_module()
{
    auto module = QF_TRY(platform::program_module<SignaturesModule>(
        SIGNATURES_MODULE_FILE, "qf_signatures_module_v1", "signature library"));
    // A library that loads but does not report itself ready counts as an error, so callers get a
    // usable pointer or a message.
    if (!module->ready())
        return Error { "The signature library cannot be started" };
    return module;
}

Result<void> verify_minisign_signature(
    std::string_view data, std::string_view signature_text, std::string_view public_key_text)
{
    auto key = QF_TRY(parse_public_key(public_key_text));
    auto signature = QF_TRY(parse_signature(signature_text));
    auto rejected
        = [](char const* why) { return Error { std::string("update signature rejected: ") + why }; };
    // The id only names the key and proves nothing; comparing it first gives a wrong key a clearer
    // message than a failed verification.
    if (signature.key_id != key.key_id)
        return rejected(KEY_MISMATCH);
    // Signatures over the data itself parse without error but are refused here; the code below
    // verifies the hashed form only.
    if (!signature.prehashed)
        return rejected(UNEXPECTED_ALGORITHM);
    auto module = signatures_module();
    // Loaded after the checks on the texts, so a malformed signature is reported as such even
    // where the library is unavailable.
    if (!module)
        return rejected(module.error().message.c_str());
    unsigned char digest[64];
    (*module)->blake2b_512(data, digest);
    // The signed message is the 64-byte digest, not `data`.
    if (!(*module)->ed25519_verify(signature.signature.data(),
            std::string_view(reinterpret_cast<char*>(digest), 64), key.key.data()))
        return rejected(VERIFICATION_FAILED);
    // The length is given because signature bytes may be zero. A comment of 20 bytes makes a
    // message of 84. Without this second check, the comment could be changed while the first
    // signature still held.
    std::string global_message(reinterpret_cast<char const*>(signature.signature.data()), 64);
    global_message += signature.trusted_comment;
    if (!(*module)->ed25519_verify(signature.global_signature.data(), global_message, key.key.data()))
        return rejected(VERIFICATION_FAILED);
    return {};
}

} // namespace qf::app_update
