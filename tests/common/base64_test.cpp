/*
 * Checks that base64 text is padded to a multiple of four and decodes back, and that faults are
 * named exactly.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace qf {

TEST(Base64, RoundTripsEveryTailLength)
{
    for (std::string text : std::vector<std::string> {
             "", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3) }) {
        auto encoded = base64_encode(text);
        EXPECT_EQ(encoded.size() % 4, 0u);
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(*decoded, text);
    }
    EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
}

TEST(Base64, StrictDecodingNamesTheFault)
{
    struct Case {
        char const* text;
        char const* error;
    };
    // Symbols are given as character codes with offsets from 0. In "Zm9vYh==" the h (code 104) has
    // the value 33, binary 100001; its low four bits belong to no byte and must be zero.
    for (auto const& c : std::initializer_list<Case> {
             { "Zm9v\nYmFy", "Invalid symbol 10, offset 4." },
             { "Zm9vYg", "Invalid input length: 6" },
             { "Zm9=vYmF", "Invalid symbol 118, offset 4." },
             { "Zm9vYh==", "Invalid last symbol 104, offset 5." },
             { "Zm9vY===", "Invalid padding" },
         }) {
        auto decoded = base64_decode(c.text);
        ASSERT_FALSE(decoded.has_value()) << c.text;
        EXPECT_EQ(decoded.error().message, c.error) << c.text;
    }
}

} // namespace qf
