/*
 * Hashes inputs of 0, 3, 56, 64 and 1000 bytes and compares the hex digests, then runs each
 * expected digest back through the verifier. The raw digest is checked apart from its hex form, by
 * way of base64.
 */
#include "common/base64.h"
#include "common/sha256.h"

#include <gtest/gtest.h>

namespace {

TEST(Sha256, KnownDigestsAcrossBlockEdges)
{
    // Lengths around the 55/56 and 64-byte edges where the padding takes a second block.
    struct Case {
        std::string bytes;
        char const* hex;
    };
    Case const cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        { std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(qf::sha256_hex(c.bytes), c.hex) << c.bytes.size();
        // White space around the expected digest is tolerated, as in a line read from a file.
        EXPECT_TRUE(qf::verify_sha256_hex(c.bytes, std::string(" ") + c.hex + "\n")) << c.bytes.size();
    }
    auto digest = qf::sha256("abc");
    EXPECT_EQ(
        qf::base64_encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size())),
        "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    // The first eight digits of the right digest are not enough.
    EXPECT_FALSE(qf::verify_sha256_hex("abc", "ba7816bf"));
}

} // namespace
