/*
 * Pins down the ordering that ignores ASCII case: cmp_ignore_ascii_case as a less-than on two
 * strings, and cmp_name_ignore_ascii_case as the same kind of comparison built from a function
 * that fetches an item's name.
 */
#include "common/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(Ordering, FoldsOnlyAsciiLetters)
{
    // Both directions are listed because names that differ only in case must give false twice,
    // which is how a sort sees them as equivalent.
    struct Case {
        char const* a;
        char const* b;
        bool a_before_b;
        bool b_before_a;
    };
    Case const cases[] = {
        { "A", "b", true, false }, { "abc", "ABCD", true, false }, { "Zeta", "zeta", false, false },
        { "\xC3\x89", "\xC3\xA9", true, false }, // É and é stay apart, compared as unsigned bytes
        { "a", "\xC3\xA9", true, false }, { "", "a", true, false },
        { "[", "a", true, false }, // "[" (0x5B) sorts before "a" (0x61) but after "A" would have
    };
    for (auto const& c : cases) {
        EXPECT_EQ(qf::cmp_ignore_ascii_case(c.a, c.b), c.a_before_b) << c.a << " vs " << c.b;
        EXPECT_EQ(qf::cmp_ignore_ascii_case(c.b, c.a), c.b_before_a) << c.b << " vs " << c.a;
    }
}

TEST(Ordering, StableSortKeepsCaseVariantsInInputOrder)
{
    struct Item {
        std::string name;
        int id;
    };
    std::vector<Item> items { { "beta", 1 }, { "Alpha", 2 }, { "BETA", 3 }, { "alpha", 4 } };
    std::stable_sort(
        items.begin(), items.end(), qf::cmp_name_ignore_ascii_case([](Item const& i) { return i.name; }));
    std::vector<int> ids;
    for (auto const& i : items)
        ids.push_back(i.id);
    // "Alpha" ties with "alpha" and "beta" with "BETA", so 2 stays before 4 and 1 before 3.
    EXPECT_EQ(ids, (std::vector<int> { 2, 4, 1, 3 }));
}

} // namespace
