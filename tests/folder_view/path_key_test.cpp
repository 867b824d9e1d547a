/*
 * Checks how a path is normalised for display and how its comparison key is derived from it.
 * Windows and URL-like paths are lower-cased in the key, while POSIX paths keep their case.
 */
#include "folder_view/path_key.h"
#include "platform/platform_adapter.h"

#include <gtest/gtest.h>

namespace {

using namespace qf::folder_view;

TEST(PathKey, NormalisesEachFormByItsOwnRules)
{
    struct Case {
        char const* text;
        char const* normalized;
        char const* key;
    };
    // Separators at the end go, except where they make the root: "C:/" becomes "C:\", while "C:"
    // gains none.
    Case const cases[] = {
        { "  C:/Work/Docs/ ", "C:\\Work\\Docs", "c:\\work\\docs" },
        { "c:\\", "c:\\", "c:\\" },
        { "C:/", "C:\\", "c:\\" },
        { "C:", "C:", "c:" },
        { "//Server/Share//", "\\\\Server\\Share", "\\\\server\\share" },
        { "zolt://Remote/Dir//", "zolt://Remote/Dir", "zolt://remote/dir" },
        { "/home/Ann/Docs/", "/home/Ann/Docs", "/home/Ann/Docs" },
        { "/", "/", "/" },
        { "/home/ann//", "/home/ann", "/home/ann" },
        { "   ", "", "" },
        { "relative\\name", "relative\\name", "relative\\name" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(normalize_path(qf::platform::platform_adapter(), c.text), c.normalized) << c.text;
        EXPECT_EQ(path_compare_key(qf::platform::platform_adapter(), c.text), c.key) << c.text;
    }
}

TEST(PathKey, CaseMattersOnlyForPosixPaths)
{
    EXPECT_TRUE(same_place("C:\\Work", "c:\\WORK"));
    EXPECT_TRUE(same_place("zolt://A/b", "zolt://a/B"));
    EXPECT_FALSE(same_place("/home/Ann", "/home/ann"));
    // The two letters differ only in case, so the key folds ASCII letters and leaves others alone.
    EXPECT_FALSE(same_place("C:\\\xC3\x84", "C:\\\xC3\xA4")); // Ä and ä differ
}

} // namespace
