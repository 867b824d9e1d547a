/*
 * Exercises the links that tie outside folders to a workspace: adding, naming, listing, removing,
 * and resolving a path before it is opened. The tests use a temporary base folder that holds both
 * the workspace and the link targets. Links are made through the fixture's helper or directly on
 * disk, and the results are compared with what the file system shows. No project.json is needed,
 * since these functions work on the bare workspace folder.
 */
#include "platform/platform_adapter.h"
#include "projects/ops.h"
#include "projects/workspace.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace qf::projects;

namespace {

// The real host's path rules, which the projects functions take from their caller.
qf::platform::PathRules const& host_rules() { return qf::platform::platform_adapter(); }

} // namespace

namespace {

class WorkspaceMembers : public ::testing::Test {
protected:
    // The workspace starts without a "members" folder, so the first add also has to create it.
    void SetUp() override
    {
        m_base = qf::test::make_temp_dir("members");
        m_workspace = m_base / "ws";
        fs::create_directories(m_workspace);
    }
    fs::path folder(std::string const& relative)
    {
        fs::create_directories(m_base / relative);
        return m_base / relative;
    }
    // Turns success and failure into one string, the link name or "ERR: " and the code, so that a
    // single comparison covers both.
    std::string add(std::string const& target, std::optional<std::string> name = {})
    {
        auto member = add_workspace_member(host_rules(), m_workspace, target, name);
        return member ? member->name : "ERR: " + member.error().message;
    }
    fs::path m_base;
    fs::path m_workspace;
};

} // namespace

TEST_F(WorkspaceMembers, NamesComeFromTheTargetOrTheCaller)
{
    auto alpha = folder("Work/Alpha");
    // The slash at the end is ignored. Otherwise the last part of the path would be empty and give
    // no name.
    EXPECT_EQ(add(alpha.string() + "/"), "Alpha");
    // A name taken from the target is numbered when it is in use, while a name the caller asked
    // for is refused. A blank name counts as none, so it is numbered too and gives Alpha-2.
    EXPECT_EQ(add(folder("Other/Alpha").string()), "Alpha-1");
    EXPECT_EQ(add(folder("Third/Alpha").string(), "Alpha"), "ERR: PROJECT_MEMBER_EXISTS");
    EXPECT_EQ(add(folder("Third/Alpha").string(), "   "), "Alpha-2");
    // The target is already linked as Alpha. A second link to it is accepted under another name,
    // here with the blanks trimmed.
    EXPECT_EQ(add(alpha.string(), " a&b "), "a&b");
    // The strings with a zero byte are built with an explicit length, because a plain literal
    // would end at that byte. "/" exists but has no last part to take a name from, so it fails on
    // the name and not on the target.
    struct Refused {
        std::string target;
        std::optional<std::string> name;
        char const* error;
    } const refused[] = {
        { alpha.string(), "a:b", "ERR: PROJECT_MEMBER_NAME_INVALID" },
        { alpha.string(), "..", "ERR: PROJECT_MEMBER_NAME_INVALID" },
        { alpha.string(), "../escape", "ERR: PROJECT_MEMBER_NAME_INVALID" },
        { alpha.string(), std::string("a\0x", 3), "ERR: PROJECT_MEMBER_NAME_INVALID" },
        { "/", std::nullopt, "ERR: PROJECT_MEMBER_NAME_INVALID" },
        { "   ", std::nullopt, "ERR: PROJECT_MEMBER_TARGET_INVALID" },
        { (m_base / "missing").string(), std::nullopt, "ERR: PROJECT_MEMBER_TARGET_INVALID" },
        { alpha.string() + std::string("\0/..", 4), std::nullopt, "ERR: PROJECT_MEMBER_TARGET_INVALID" },
    };
    for (auto const& r : refused)
        EXPECT_EQ(add(r.target, r.name), r.error) << r.target;
    qf::test::write_text(m_base / "file.txt", "x");
    // The path exists, but a member has to be a folder.
    EXPECT_EQ(add((m_base / "file.txt").string()), "ERR: PROJECT_MEMBER_TARGET_INVALID");
    EXPECT_FALSE(fs::exists(m_base / "escape"));
}

// Folders of the longest name share it: the numbered link names are shortened to fit.
TEST_F(WorkspaceMembers, NumberedNamesOfTheLongestFolderNamesFit)
{
    // 255 is the usual limit for a file name. "-1" takes two characters, so 253 remain of the
    // original.
    auto name = std::string(255, 'm');
    EXPECT_EQ(add(folder("one/" + name).string()), name);
    EXPECT_EQ(add(folder("two/" + name).string()), std::string(253, 'm') + "-1");
    EXPECT_EQ(add(folder("three/" + name).string()), std::string(253, 'm') + "-2");
    // Only the link name is shortened. The target keeps all 255 characters.
    EXPECT_EQ(
        fs::read_symlink(m_workspace / "members" / (std::string(253, 'm') + "-2")), m_base / "three" / name);
}

TEST_F(WorkspaceMembers, LinksPointExactlyAtTargetsWithSpecialCharacters)
{
    // Blanks, ampersand, percent signs, parentheses and quotes mean something to command shells,
    // and they must reach the link literally.
    auto odd = folder("a & b %PATH% (x) 'q'");
    auto member = add_workspace_member(host_rules(), m_workspace, odd.string(), std::nullopt);
    ASSERT_TRUE(member) << member.error().message;
    auto link = m_workspace / "members" / "a & b %PATH% (x) 'q'";
    EXPECT_EQ(fs::read_symlink(link), odd);
    EXPECT_EQ(member->junction_path, link.string());
    EXPECT_EQ(member->target_path, odd.string());
    EXPECT_EQ(member->open_path, member->target_path);

    // Added through a link: the reply shows the path as given, a listing the stored (resolved) target.
    auto via = m_base / "via";
    // The new link leads to another link, so the given path and the resolved target differ.
    fs::create_directory_symlink(odd, via);
    auto added = add_workspace_member(host_rules(), m_workspace, via.string(), std::string("second"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->target_path, via.string());
    auto listed = list_workspace_members(host_rules(), m_workspace);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[1].name, "second");
    EXPECT_EQ((*listed)[1].target_path, odd.string());
}

TEST_F(WorkspaceMembers, ListingShowsLinksOnlySortedWithoutCase)
{
    EXPECT_EQ(list_workspace_members(host_rules(), m_workspace)->size(), 0u) << "no members folder";
    // Added out of order on purpose, so that the listing has to do the sorting.
    for (auto const* name : { "beta", "Alpha", "_x" })
        ASSERT_EQ(add(folder(std::string("t/") + name).string()), name);
    // Entries in "members" that are not links must be left out of the listing.
    fs::create_directories(m_workspace / "members" / "plain-folder");
    qf::test::write_text(m_workspace / "members" / "plain-file", "x");
    // This link was not made by the add function and is listed all the same, so the listing goes
    // by what is on disk.
    fs::create_directory_symlink(folder("relative-target"), m_workspace / "members" / "by-hand");
    auto listed = list_workspace_members(host_rules(), m_workspace);
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (auto const& m : *listed)
        names.push_back(m.name);
    // The comparison uses lower case: "_" is 95 and "a" is 97, so "_x" comes first. By raw bytes,
    // "Alpha" with its 65 would lead.
    EXPECT_EQ(names, (std::vector<std::string> { "_x", "Alpha", "beta", "by-hand" }));
}

TEST_F(WorkspaceMembers, RemovingNeverTouchesTheTargets)
{
    auto target = folder("keep");
    qf::test::write_text(target / "precious.txt", "data");
    ASSERT_EQ(add(target.string()), "keep");
    EXPECT_TRUE(remove_workspace_member(m_workspace, "keep"));
    EXPECT_EQ(qf::test::read_text(target / "precious.txt"), "data");
    // symlink_status looks at the link itself. A plain exists would follow it and call a dangling
    // link absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_workspace / "members" / "keep")));

    // A real folder that sits in "members" is not a member and is not emptied.
    qf::test::write_text(m_workspace / "members" / "real" / "inside.txt", "x");
    auto refused = remove_workspace_member(m_workspace, "real");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Failed to remove member junction: "));
    EXPECT_TRUE(fs::exists(m_workspace / "members" / "real" / "inside.txt"));

    auto gone = folder("gone");
    ASSERT_EQ(add(gone.string()), "gone");
    // Removing the target leaves the link dangling, and such a member is reported as not found.
    fs::remove(gone);
    EXPECT_EQ(remove_workspace_member(m_workspace, "gone").error().message, "PROJECT_MEMBER_NOT_FOUND");
    // The name is validated before use, so it cannot climb out of the "members" folder.
    EXPECT_EQ(remove_workspace_member(m_workspace, "../ws").error().message, "PROJECT_MEMBER_NAME_INVALID");
}

TEST_F(WorkspaceMembers, ResolvingAnOpenPathFollowsOneLink)
{
    EXPECT_EQ(resolve_open_path(host_rules(), "  ").error().message, "Path cannot be empty");
    auto target = folder("final");
    fs::create_directory_symlink(target, m_base / "one");
    // The link stores the relative text "one", which has to be read from the folder of the link
    // and not from the current directory.
    fs::create_directory_symlink("one", m_base / "two");
    EXPECT_EQ(*resolve_open_path(host_rules(), (m_base / "one").string() + " "), target.string());
    EXPECT_EQ(*resolve_open_path(host_rules(), (m_base / "two").string()), (m_base / "one").string())
        << "one step only";
    // A path that is not a link comes back as itself, without the slash at its end.
    EXPECT_EQ(*resolve_open_path(host_rules(), target.string() + "/"), target.string());
    // A relative path becomes absolute from the current directory, even though nothing here
    // creates it.
    auto relative = resolve_open_path(host_rules(), "some/where");
    EXPECT_EQ(*relative, (fs::current_path() / "some/where").string());
}
