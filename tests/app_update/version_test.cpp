/*
 * Checks how version texts are parsed, ordered and mapped to a channel. Parsing is tested first
 * because the ordering test dereferences its results without looking, which is valid only for
 * texts that parse.
 */
#include "app_update/version.h"

#include <gtest/gtest.h>

namespace qf::app_update {

namespace {

TEST(AppVersion, ParsesAndRefusesTexts)
{
    struct Case {
        char const* text;
        bool ok;
        std::uint64_t major, minor, patch;
        char const* pre;
    };
    // Missing parts become 0, so "2" is 2.0.0. Any number of small leading v's is dropped, but a
    // capital V is refused. An empty pre-release after the hyphen counts as none.
    // 18446744073709551616 is 2^64, one more than a std::uint64_t can hold.
    Case const cases[] = {
        { "1.2.3", true, 1, 2, 3, nullptr },
        { "vv1.2.3", true, 1, 2, 3, nullptr },
        { " v1.2 ", true, 1, 2, 0, nullptr },
        { "2", true, 2, 0, 0, nullptr },
        { "01.2.3", true, 1, 2, 3, nullptr },
        { "1.2.3+build.9", true, 1, 2, 3, nullptr },
        { "1.2.3-", true, 1, 2, 3, nullptr },
        { "1.2.3-rc-1.x", true, 1, 2, 3, "rc-1.x" },
        { "V1.2.3", false, 0, 0, 0, nullptr },
        { "1..2", false, 0, 0, 0, nullptr },
        { "", false, 0, 0, 0, nullptr },
        { "1.2.3.4", false, 0, 0, 0, nullptr },
        { "latest", false, 0, 0, 0, nullptr },
        { "18446744073709551616", false, 0, 0, 0, nullptr },
    };
    for (auto const& c : cases) {
        auto v = parse_app_version(c.text);
        ASSERT_EQ(v.has_value(), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre.has_value(), c.pre != nullptr) << c.text;
        if (c.pre) {
            EXPECT_EQ(*v->pre, c.pre);
        }
    }
}

TEST(AppVersion, OrdersPreReleasesBeforeTheRelease)
{
    // The list must stay strictly ascending, since the loop compares neighbours: 11 entries give
    // 10 pairs, each tried in both directions.
    char const* chain[] = { "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0" };
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        auto a = *parse_app_version(chain[i]);
        auto b = *parse_app_version(chain[i + 1]);
        EXPECT_TRUE(compare_app_versions(a, b) < 0) << chain[i] << " < " << chain[i + 1];
        EXPECT_TRUE(compare_app_versions(b, a) > 0) << chain[i + 1] << " > " << chain[i];
    }
    // Build metadata has no part in the order.
    EXPECT_TRUE(compare_app_versions(*parse_app_version("1.2.3+build.9"), *parse_app_version("1.2.3")) == 0);
    EXPECT_TRUE(compare_app_versions(*parse_app_version(" v1.2 "), *parse_app_version("1.2.0")) == 0);
    EXPECT_TRUE(
        compare_app_versions(*parse_app_version("0.6.0-beta"), *parse_app_version("0.6.0-beta.2")) < 0);
}

TEST(AppVersion, ChannelFollowsAHyphenAnywhere)
{
    EXPECT_EQ(channel_for_version("0.5.0"), "stable");
    EXPECT_EQ(channel_for_version("0.6.0-rc.1"), "beta");
    // Here the hyphen sits in the build metadata, not in a pre-release, and still selects beta.
    EXPECT_EQ(channel_for_version("0.5.0+build-7"), "beta");
}

} // namespace

} // namespace qf::app_update
