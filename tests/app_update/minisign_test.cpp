/*
 * Checks verify_minisign_signature against signatures made during the test. The fixture creates a
 * key for each test, a short text is signed with it, and the signature, the data or the key is
 * then passed on unchanged, with other line endings, or damaged in one place. Refusals are
 * compared by their whole message, so the tests also tell a malformed input from a well-formed
 * signature that does not match.
 */
#include "app_update/minisign.h"
#include "feed_fixture.h"

#include <gtest/gtest.h>

namespace qf::app_update {

namespace {

// Splits at LF, swaps one line and joins again with an LF after each line, so the result ends in a
// newline even if the input did not. The index counts from 0 and must be below the number of
// lines.
std::string replace_line(std::string const& text, std::size_t index, std::string const& line)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // Without a further newline end is npos, and end - start is a huge count that substr cuts
        // down to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    lines[index] = line;
    std::string out;
    for (auto const& l : lines)
        out += l + "\n";
    return out;
}

std::string crlf(std::string const& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

class MinisignTest : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the key is written below root().
        IsolatedTest::SetUp();
        key = test::make_minisign_key(root() / "key");
    }
    test::MinisignKey key;
};

TEST_F(MinisignTest, AcceptsAPreHashedSignatureInEitherLineEnding)
{
    std::string data = "{\"schema\":1}\n";
    auto signature = test::minisign_sign(key, data);
    EXPECT_TRUE(verify_minisign_signature(data, signature, key.public_key).has_value());
    EXPECT_TRUE(verify_minisign_signature(data, crlf(signature), crlf(key.public_key)).has_value());
}

TEST_F(MinisignTest, RefusesWhatDoesNotVerifyWithItsText)
{
    std::string data = "{\"schema\":1}\n";
    auto signature = test::minisign_sign(key, data);
    auto other = test::make_minisign_key(root() / "other");
    auto lines_of = [](std::string const& s) {
        std::vector<std::string> v;
        std::size_t start = 0;
        while (start < s.size()) {
            auto end = s.find('\n', start);
            v.push_back(s.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return v;
    };
    auto sig_lines = lines_of(signature);
    struct Case {
        char const* what;
        std::string data;
        std::string signature;
        std::string key;
        char const* error;
    };
    // A changed trusted comment fails although the data is intact, since minisign's second
    // signature covers that comment as well. "RWQ=" is valid base64 but decodes to just the two
    // bytes "Ed", with no key behind them, so it is refused for its length and not for its
    // symbols.
    Case const cases[] = {
        { "one byte changed", "{\"schema\":2}\n", signature, key.public_key,
            "update signature rejected: The signature verification failed" },
        { "trusted comment changed", data, replace_line(signature, 2, "trusted comment: timestamp:1"),
            key.public_key, "update signature rejected: The signature verification failed" },
        { "legacy signature", data, test::minisign_sign(key, data, true), key.public_key,
            "update signature rejected: Unexpected signature algorithm" },
        { "another key", data, test::minisign_sign(other, data), key.public_key,
            "update signature rejected: The signature was created with a different key than the one "
            "provided" },
        { "three lines", data, sig_lines[0] + "\n" + sig_lines[1] + "\n" + sig_lines[2] + "\n",
            key.public_key, "update signature malformed: Invalid encoding in minisign data" },
        { "no trusted-comment prefix", data, replace_line(signature, 2, "comment: x"), key.public_key,
            "update signature malformed: Invalid encoding in minisign data" },
        { "bad base64", data, replace_line(signature, 1, "!!!!"), key.public_key,
            "update signature malformed: Invalid encoding in minisign data" },
        { "key without key line", data, signature, "untrusted comment: nothing else\n\n",
            "update pubkey file has no key line" },
        { "short key", data, signature, "untrusted comment: x\nRWQ=\n",
            "update pubkey invalid: Invalid encoding in minisign data" },
    };
    for (auto const& c : cases) {
        auto verified = verify_minisign_signature(c.data, c.signature, c.key);
        ASSERT_FALSE(verified.has_value()) << c.what;
        EXPECT_EQ(verified.error().message, c.error) << c.what;
    }
}

TEST_F(MinisignTest, RefusesAnUnknownSignatureAlgorithm)
{
    std::string data = "x";
    auto signature = test::minisign_sign(key, data);
    // The line starts "RU" (base64 of "ED"); "RV" makes the second byte another letter.
    auto lines_start = signature.find('\n') + 1;
    // In base64 U is 20 and V is 21, so the second byte goes from 0x44 ('D') to 0x54 ('T'). The
    // line keeps its length and stays decodable, which leaves the algorithm as the only thing to
    // refuse.
    signature[lines_start + 1] = 'V';
    auto verified = verify_minisign_signature(data, signature, key.public_key);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error().message,
        "update signature malformed: This signature algorithm is not supported by this implementation");
}

} // namespace

} // namespace qf::app_update
