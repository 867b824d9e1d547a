#include "common/link_target.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

class LinkTarget : public qf::test::IsolatedTest { };

TEST_F(LinkTarget, JoinsARelativeTargetOntoTheLinksFolder)
{
    EXPECT_EQ(qf::joined_link_target("/a/b/link", "../c"), std::filesystem::path("/a/b/../c"));
    EXPECT_EQ(qf::joined_link_target("/a/b/link", "/abs"), std::filesystem::path("/abs"));
    EXPECT_EQ(qf::joined_link_target("link", "c"), std::filesystem::path("./c"));
}

TEST_F(LinkTarget, TakesDotSegmentsOutOnlyWhereThePathStaysTheSameFile)
{
    auto const r = root().string();
    std::filesystem::create_directories(root() / "real" / "inner");
    std::filesystem::create_symlink(root() / "real" / "inner", root() / "jump");
    struct Case {
        std::string in, out;
    };
    Case const cases[] = {
        { r + "/real/../x", r + "/x" },
        { r + "/real/./inner/../../x/", r + "/x" },
        { r + "/./real/inner/.", r + "/real/inner" },
        { "/..", "/" },
        { "/../a", "/a" },
        { "/a/", "/a" },
        // ".." after a link leaves by the parent of the link's target: the path stays as written.
        { r + "/jump/../x", r + "/jump/../x" },
        // ".." after a folder that is not there fails in the kernel: kept too.
        { r + "/missing/../x", r + "/missing/../x" },
        { r + "/missing/../x/", r + "/missing/../x" },
        // Inside a linked folder the folders are real ones, and ".." goes back through the link's name.
        { r + "/jump/sub/../y", r + "/jump/y" },
        { "../x", "../x" },
    };
    std::filesystem::create_directories(root() / "real" / "inner" / "sub");
    for (auto const& c : cases)
        EXPECT_EQ(qf::without_dot_segments(c.in).string(), c.out) << c.in;
}

TEST_F(LinkTarget, NamesWhyATargetCannotBeReached)
{
    EXPECT_EQ(qf::link_target_error_code(ELOOP), "LINK_TARGET_LOOP");
    EXPECT_EQ(qf::link_target_error_code(ENOENT), "LINK_TARGET_MISSING");
    EXPECT_EQ(qf::link_target_error_code(ENOTDIR), "LINK_TARGET_MISSING");
    EXPECT_EQ(qf::link_target_error_code(EACCES), "LINK_TARGET_DENIED");
    EXPECT_EQ(qf::link_target_error_code(EIO), "LINK_TARGET_UNREADABLE");
}

} // namespace
