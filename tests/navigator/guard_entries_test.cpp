/*
 * Checks the small helpers that need no folder on disk: the guard for typed paths, the order and
 * JSON of entries, and the text functions. The tests feed literal bytes in and compare whole
 * outputs, so error wording and key order are pinned too. They share no state and can run in any
 * order.
 */
#include "common/json_full.h"
#include "common/text.h"
#include "navigator/entries.h"
#include "navigator/path_guard.h"
#include "navigator/unicode_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace qf::navigator;

TEST(PathGuard, RefusesEmptyProviderAndUriPaths)
{
    std::string const provider
        = "navigator_list rejects zolt:// paths; Kernel browse uses native OS paths only";
    std::string const uri = "navigator_list rejects URI scheme paths for Kernel browse: ";
    struct Case {
        std::string path;
        std::string error; // empty: accepted
    };
    std::vector<Case> const cases {
        { "", "Path must not be empty" },
        { "   ", "Path must not be empty" },
        { "\xE3\x80\x80\t", "Path must not be empty" }, // ideographic space is white space
        { "ZOLT://local/x", provider },
        { "  zolt://a  ", provider },
        { "zolt:/x", "" },
        { "C://Windows", "" },
        { "d://x", "" },
        { "1://x", uri + "1://x" },
        { "://x", uri + "://x" },
        { "  ab://x  ", uri + "ab://x" },
        { "file:///C:/x", uri + "file:///C:/x" },
        { "C:\\a://b", uri + "C:\\a://b" },
        { "\\\\server\\share", "" },
        { "C:/Users", "" },
        { "relative\\dir", "" },
        { "\\\\?\\C:\\x", "" },
        { "/home/user/a b", "" },
        { std::string("/tmp/a\0b", 8), "Path must not contain NUL characters" },
    };
    for (auto const& c : cases) {
        auto r = ensure_native_path(c.path);
        // The streamed error() is evaluated only when the expectation fails, so an accepted path
        // is never asked for an error it does not have.
        if (c.error.empty())
            EXPECT_TRUE(r) << c.path << ": " << r.error().message;
        else
            EXPECT_EQ(r ? std::string("accepted") : r.error().message, c.error) << c.path;
    }
}

NavEntry entry(std::string name, std::string kind)
{
    NavEntry e;
    e.name = std::move(name);
    e.kind = std::move(kind);
    return e;
}

TEST(Entries, ListingOrderIsFoldersFirstThenAsciiFoldedBytes)
{
    std::vector<NavEntry> list { entry("a", "file"), entry("c", "dir"), entry("B", "dir"),
        entry("ab", "file"), entry("abc", "file"), entry("Abc", "file"), entry("\xC3\xA9", "file"),
        entry("\xC3\x89", "file") };
    // abc and Abc compare equal, so keeping them in input order needs a stable sort.
    std::stable_sort(list.begin(), list.end(), cmp_dir_entries);
    std::vector<std::string> names;
    for (auto const& e : list)
        names.push_back(e.name);
    // É (C3 89) sorts before é (C3 A9): bytes, unfolded. abc and Abc keep their order.
    EXPECT_EQ(
        names, (std::vector<std::string> { "B", "c", "a", "ab", "abc", "Abc", "\xC3\x89", "\xC3\xA9" }));
}

TEST(Entries, JsonKeysAndOrder)
{
    NavEntry plain = entry("x.txt", "file");
    plain.size = 5;
    // Unset path and link keys are left out, but an unset time is written as null.
    EXPECT_EQ(qf::dump_compact(nav_entry_json(std::move(plain))),
        R"({"name":"x.txt","kind":"file","size":5,"modifiedMs":null})");
    NavEntry link = entry("l", "file");
    link.path = "/p/l";
    link.is_link = true;
    link.link_target = "/t";
    link.modified_ms = 1000;
    EXPECT_EQ(qf::dump_compact(nav_entry_json(std::move(link))),
        R"({"name":"l","path":"/p/l","kind":"file","isLink":true,"linkTarget":"/t","size":0,"modifiedMs":1000})");
    EXPECT_EQ(epoch_ms(-1, 0), std::nullopt);
    // 2 s and 345678901 ns give 2000 + 345 = 2345 ms; the rest is cut off.
    EXPECT_EQ(epoch_ms(2, 345678901), 2345u);
}

TEST(UnicodeText, TrimLowerAndLossyText)
{
    EXPECT_EQ(qf::trim_unicode_space("\xC2\xA0 a b\xE2\x80\xAF\n"), "a b");
    EXPECT_EQ(
        qf::split_unicode_space("re\xE3\x80\x80port  x"), (std::vector<std::string> { "re", "port", "x" }));
    EXPECT_EQ(unicode_lower("\xC3\x84RGER"), "\xC3\xA4rger");
    // Final sigma, and a capital that lowers to two characters (İ → i + combining dot).
    EXPECT_EQ(unicode_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");
    EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");
    // The literals are split because a hex escape would swallow the following b as another digit.
    // Each bad byte becomes one U+FFFD (EF BF BD).
    EXPECT_EQ(qf::to_valid_utf8("a\xFF"
                                "b\xC3"),
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD");
}

} // namespace
