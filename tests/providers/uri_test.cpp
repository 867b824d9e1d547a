/*
 * Checks how provider URI text is split into a backend, a path and a query map, how those parts
 * are written back in one canonical spelling, and which texts are refused. Accepted texts run
 * through a single table in which the parsed value goes straight into the formatter, so a row
 * covers both directions. Percent encoding is tested apart from parsing, which leaves an escape
 * such as %20 in a path as it is.
 */
#include "providers/uri.h"

#include <gtest/gtest.h>

namespace qf::providers {

namespace {

struct Case {
    char const* text;
    char const* backend;
    char const* path;
    // The map sorts by key and holds a key once. Thus "b=2&a=1" is written as "a=1&b=2", and
    // "x=1&x=2" keeps only the 2.
    std::map<std::string, std::string> query;
    char const* canonical;
};

} // namespace

TEST(ProviderUri, ParsesAndWritesTheCanonicalText)
{
    Case const cases[] = {
        { "", "root", "", {}, "zolt://root" },
        { "   ", "root", "", {}, "zolt://root" },
        { "zolt://", "root", "", {}, "zolt://root" },
        { "zolt:///", "root", "", {}, "zolt://root" },
        { "zolt://?a=1", "root", "", { { "a", "1" } }, "zolt://root?a=1" },
        { "  ZOLT://GDrive/Docs/A.txt?b=2&a=1 ", "gdrive", "Docs/A.txt", { { "b", "2" }, { "a", "1" } },
            "zolt://gdrive/Docs/A.txt?a=1&b=2" },
        { "zolt:///gdrive/x", "gdrive", "x", {}, "zolt://gdrive/x" },
        { "zolt://gdrive/", "gdrive", "", {}, "zolt://gdrive" },
        { "zolt://gdrive//x", "gdrive", "/x", {}, "zolt://gdrive//x" },
        { "zolt://gdrive//", "gdrive", "/", {}, "zolt://gdrive//" },
        { "zolt://root/x", "root", "x", {}, "zolt://root/x" },
        { "zolt://a?flag&&k=", "a", "", { { "flag", "" }, { "k", "" } }, "zolt://a?flag&k" },
        { "zolt://a?=", "a", "", { { "", "" } }, "zolt://a?" },
        { "zolt://a?x=1&x=2", "a", "", { { "x", "2" } }, "zolt://a?x=2" },
        { "zolt://a?k=a=b", "a", "", { { "k", "a=b" } }, "zolt://a?k=a=b" },
        { "zolt://a?=v", "a", "", { { "", "v" } }, "zolt://a?=v" },
        { "zolt://a/b%20c", "a", "b%20c", {}, "zolt://a/b%20c" },
        { "zolt://a/b?c/d", "a", "b", { { "c/d", "" } }, "zolt://a/b?c/d" },
        { "zolt://ÄB/x", "Äb", "x", {}, "zolt://Äb/x" },
        { "\u3000zolt://rclone/My Files\u00a0", "rclone", "My Files", {}, "zolt://rclone/My Files" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_provider_uri(c.text);
        // A refused text has no value to read, so the test must stop here before the parts are
        // compared.
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->backend, c.backend);
        EXPECT_EQ(parsed->path, c.path);
        EXPECT_EQ(parsed->query, c.query);
        EXPECT_EQ(format_provider_uri(*parsed), c.canonical);
    }
    // The canonical text of an empty pair parses back without it.
    EXPECT_TRUE(parse_provider_uri("zolt://a?").value().query.empty());
}

TEST(ProviderUri, RefusesTextsWithoutTheScheme)
{
    // Both slashes are needed: "zolt:" and "zolt:/x" are refused. Blank text is not among these,
    // because it parses as the root backend.
    for (auto text : { "zolt:/x", "zolt:", "C:\\data", "/home/u", "http://x", "docs" }) {
        auto parsed = parse_provider_uri(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, NOT_A_PROVIDER_URI);
    }
}

TEST(ProviderUri, PercentEncodesEveryByteButTheUnreservedOnes)
{
    // Escapes are made per byte, so "é" gives two of them, %C3%A9. A space becomes %20, and a
    // literal plus is escaped too.
    EXPECT_EQ(percent_encode_uri("zolt://rclone/My Files/é?x=1"),
        "zolt%3A%2F%2Frclone%2FMy%20Files%2F%C3%A9%3Fx%3D1");
    EXPECT_EQ(percent_encode_uri("a-b.c_d~e+"), "a-b.c_d~e%2B");
}

} // namespace qf::providers
