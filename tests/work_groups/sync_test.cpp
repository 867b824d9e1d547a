/*
 * Checks the operations that derive a new document from an existing one: activating a group,
 * copying a group and choosing a name for the copy. Each test builds a small document in memory,
 * passes it in and inspects the returned result; nothing is read from or written to disk. Paths
 * are deliberately spelled in mixed styles, so the expectations also show where they are compared
 * by key, where they are normalised and where they are kept as given.
 */
#include "common/json_full.h"
#include "platform/platform_adapter.h"
#include "work_groups/store.h"
#include "work_groups/sync.h"

#include <gtest/gtest.h>

using namespace qf::work_groups;

namespace {

// The id is derived from the path, which makes it easy to tell an original tab from one that was
// given a fresh id.
OpenStateTab tab(std::string path, std::string type = "directory")
{
    return OpenStateTab { "t-" + path, path, path, std::move(type) };
}

WorkGroup group(
    std::string id, std::vector<std::string> members, std::optional<OpenState> state = std::nullopt)
{
    return WorkGroup { id, id, false, std::move(members), std::move(state) };
}

} // namespace

TEST(WorkGroupActivation, SwitchKeepsLiveTabsAndOpensOnlyNewMemberFolders)
{
    UserWorkGroups document;
    // Spelled differently from the target's "C:\Work" but with the same compare key, so that
    // folder counts as already belonging to the group being left.
    document.work_groups.push_back(group("old", { "c:/work/" }));
    // Both indices are out of range on purpose, to exercise the clamping.
    OpenState saved { { { tab("D:\\new\\") } }, 5, 9 };
    document.work_groups.push_back(group("target", { "C:\\Work", "D:\\New", "", "E:\\X", "e:/x/" }, saved));
    document.active_work_group_id = "old";
    OpenState live { { { tab("/live") } }, 0, 0 };

    auto activation = activate_work_group(qf::platform::platform_adapter(), document, "target", live);
    ASSERT_TRUE(activation);
    EXPECT_EQ(activation->document.active_work_group_id, "target");
    // The live tabs are stored in the group being left, so switching back can bring them up again.
    EXPECT_EQ(activation->document.work_groups[0].open_state, live);
    EXPECT_EQ(activation->document.work_groups[1].open_state, saved) << "the target is committed later";
    // Only members shared with the old group are removed. Spelling, the blank entry and the
    // duplicate "e:/x/" are passed through; filtering happens when the tabs to restore are built.
    EXPECT_EQ(activation->relative_member_paths_to_open,
        (std::vector<std::string> { "D:\\New", "", "E:\\X", "e:/x/" }));
    ASSERT_TRUE(activation->open_state_to_restore);
    // The restored state starts from the target's saved tabs, and each missing member folder is
    // appended as a tab group of its own, named after its last path component.
    auto const& restore = *activation->open_state_to_restore;
    ASSERT_EQ(restore.tab_groups.size(), 2u) << "D:\\New is shown already; E:\\X opens once";
    EXPECT_EQ(restore.tab_groups[1][0].path, "E:\\X");
    EXPECT_EQ(restore.tab_groups[1][0].name, "X");
    EXPECT_EQ(restore.tab_groups[1][0].type, "directory");
    // With two tab groups the highest index is 1, so 5 becomes 1; that group holds a single tab,
    // so 9 becomes 0.
    EXPECT_EQ(restore.current_tab_group_index, 1u) << "indices beyond the tabs are clamped";
    EXPECT_EQ(restore.current_tab_index, 0u);
    ASSERT_TRUE(activation->notice);
    EXPECT_EQ(activation->notice->kind, "hard-members-synced-into-runtime");
    EXPECT_EQ(activation->notice->opened_member_paths, std::vector<std::string> { "E:\\X" });

    // Pins the key order of the serialised form. Inside the raw string, a doubled backslash is the
    // JSON escape for a single one.
    auto json = qf::dump_compact(activation_json(*activation));
    EXPECT_TRUE(json.starts_with(R"({"document":{"workGroups":[)"));
    EXPECT_NE(
        json.find(
            R"(,"requireSavePrompt":false,"relativeMemberPathsToOpen":["D:\\New","","E:\\X","e:/x/"],"notice":{"kind":"hard-members-synced-into-runtime","workGroupId":"target","openedMemberPaths":["E:\\X"]}})"),
        std::string::npos);
}

TEST(WorkGroupActivation, TheActiveGroupOnlyTakesTheLiveState)
{
    UserWorkGroups document;
    document.work_groups.push_back(group("a", { "/x" }));
    document.active_work_group_id = "a";
    // Without a live state there is nothing to store, so activating the current group returns the
    // document unchanged and asks for nothing to be opened or restored.
    auto same = activate_work_group(qf::platform::platform_adapter(), document, "a", std::nullopt);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->document, document);
    EXPECT_FALSE(same->open_state_to_restore);
    EXPECT_TRUE(same->relative_member_paths_to_open.empty());
    EXPECT_FALSE(same->notice);

    // Ids are case-sensitive: "A" is unknown although "a" exists.
    auto missing = activate_work_group(qf::platform::platform_adapter(), document, "A", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Unknown Work Group: A");
}

TEST(WorkGroupCopies, NamesAreFreeAndIdsAreFresh)
{
    // The lowest free suffix wins, so "(copy)" is used even when "(copy 2)" is taken. The source
    // name is trimmed, and a blank one becomes "Copy"; existing names are compared exactly, so "
    // Proj (copy)" does not block "Proj (copy)".
    struct Case {
        char const* name;
        std::vector<std::string> existing;
        char const* expected;
    } const cases[] = {
        { "Default", { "Default" }, "Default (copy)" },
        { "Default", { "Default", "Default (copy)" }, "Default (copy 2)" },
        { "Default", { "Default (copy)", "Default (copy 2)" }, "Default (copy 3)" },
        { "  Proj  ", { "Proj (copy 2)", "Proj (copy 3)" }, "Proj (copy)" },
        { " ", {}, "Copy (copy)" },
        { "Proj", { "proj (copy)", " Proj (copy)" }, "Proj (copy)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(make_copy_name(c.name, c.existing), c.expected) << c.name;

    UserWorkGroups document = default_work_groups();
    document.work_groups[0].member_paths = { "C:/Keep/" };
    document.work_groups[0].open_state = OpenState { { { tab("C:/a/b/"), tab("/x") } }, 0, 1 };
    auto copied = copy_work_group(qf::platform::platform_adapter(), document, "default-work-group");
    ASSERT_TRUE(copied);
    EXPECT_EQ(document.work_groups.size(), 1u) << "the source document is not modified";
    ASSERT_EQ(copied->document.work_groups.size(), 2u);
    EXPECT_EQ(copied->document.work_groups[1], copied->group);
    EXPECT_EQ(copied->document.active_work_group_id, "default-work-group");
    auto const& copy = copied->group;
    EXPECT_EQ(copy.name, "Default (copy)");
    EXPECT_FALSE(copy.is_default);
    // Member paths are copied as written, whereas tab paths are normalised, as the next checks
    // show.
    EXPECT_EQ(copy.member_paths, std::vector<std::string> { "C:/Keep/" });
    auto const& tabs = copy.open_state->tab_groups[0];
    EXPECT_EQ(tabs[0].path, "C:\\a\\b");
    EXPECT_NE(tabs[0].id, "t-C:/a/b/");
    EXPECT_TRUE(tabs[0].id.starts_with("tab-"));
    auto seq = [](std::string const& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
    // Tab ids are drawn before the group's id from the shared counter. This also proves that the
    // second tab got a new id, since stoull would throw on the old "t-/x".
    EXPECT_GT(seq(copy.id), seq(tabs[1].id));
    EXPECT_EQ(copy.open_state->current_tab_index, 1u);
}
