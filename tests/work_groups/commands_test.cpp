/*
 * Drives the work-group commands by name and checks the JSON they answer, the text they refuse
 * with and what lands in work-groups.json. Where a test needs groups or members that the commands
 * would not produce themselves, it writes that file directly. Within a test the commands build on
 * each other's saved state, so the group indices and expected names depend on the calls before
 * them.
 */
#include "command_call.h"
#include "test_env.h"

#include <gtest/gtest.h>

using qf::dump_compact;
using qf::dump_pretty;
using qf::Json;
using qf::test::call_command;
using qf::test::call_text;

namespace {

class WorkGroupCommands : public qf::test::IsolatedTest {
protected:
    Json doc() { return *call_command("work_groups_get"); }
    std::string file() { return qf::test::read_text(config_dir() / "work-groups.json"); }
    // Creates a group and answers its id.
    std::string create(Json args = Json::object())
    {
        auto answer = call_command("work_groups_create", std::move(args));
        // Not an ASSERT, since those need a function returning void. The id can be read from
        // activeWorkGroupId because creating a group also activates it.
        EXPECT_TRUE(answer);
        return (*answer)["document"]["activeWorkGroupId"].get<std::string>();
    }
    static Json tab(std::string path, std::string type = "directory")
    {
        return Json { { "id", "t" }, { "name", "n" }, { "path", path }, { "type", type } };
    }
    static Json live(Json tab_groups)
    {
        return Json { { "tabGroups", tab_groups }, { "currentTabGroupIndex", 0 }, { "currentTabIndex", 0 } };
    }
};

} // namespace

TEST_F(WorkGroupCommands, CreateNamesTheGroupStoresTheLiveTabsAndActivatesIt)
{
    auto live_state = live(Json::array({ Json::array({ tab("/home") }) }));
    auto answer
        = call_command("work_groups_create", { { "name", nullptr }, { "liveOpenState", live_state } });
    ASSERT_TRUE(answer);
    auto const& document = (*answer)["document"];
    auto const& created = document["workGroups"][1];
    EXPECT_EQ(created["name"], "Work Group 2");
    EXPECT_EQ(document["activeWorkGroupId"], created["id"]);
    // The live tabs belong to the group being left, so they are saved in the default group at
    // index 0, not in the new one.
    EXPECT_EQ(document["workGroups"][0]["openState"], live_state);
    auto const empty = Json::parse(R"({"tabGroups":[],"currentTabGroupIndex":0,"currentTabIndex":0})");
    EXPECT_EQ((*answer)["openStateToRestore"], empty);
    EXPECT_EQ(created["openState"], empty) << "saved as the empty state, not null";
    EXPECT_EQ((*answer)["notice"], nullptr);
    EXPECT_EQ(dump_compact(Json::parse(file())), dump_compact(document));

    auto spaced = call_command("work_groups_create", { { "name", "  Mine  " } });
    EXPECT_EQ((*spaced)["document"]["workGroups"][2]["name"], "  Mine  ");
    // Leaving a group without live state overwrites its saved tabs: index 1 held the empty state
    // above and now holds null.
    EXPECT_EQ((*spaced)["document"]["workGroups"][1]["openState"], nullptr) << "no live state sent";
    auto blank = call_command("work_groups_create", { { "name", "   " } });
    // A blank name falls back to the numbered one, and the number counts the custom-named group
    // too: this is the fourth group.
    EXPECT_EQ((*blank)["document"]["workGroups"][3]["name"], "Work Group 4");
}

TEST_F(WorkGroupCommands, AddMemberNormalisesAndOpensATabOnlyWhenNoneShowsTheFolder)
{
    auto id = create();
    // The live tab shows the same folder in another case and with backslashes, so no tab is
    // opened: the open state keeps its one tab group and the third element is null.
    auto shown = call_command("work_groups_add_member",
        { { "workGroupId", id }, { "memberPath", "C:/Work/Alpha/" },
            { "liveOpenState", live(Json::array({ Json::array({ tab("c:\\work\\alpha\\") }) })) } });
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->is_array() && shown->size() == 3);
    EXPECT_EQ((*shown)[0]["workGroups"][1]["memberPaths"], Json::array({ "C:\\Work\\Alpha" }));
    EXPECT_EQ((*shown)[1]["tabGroups"].size(), 1u);
    EXPECT_EQ((*shown)[2], nullptr);

    // Without live state no tab shows the folder, so one is opened although the member is already
    // stored. The list keeps its first spelling; the tab takes the path as sent here, and its last
    // part as name.
    auto again = call_command(
        "work_groups_add_member", { { "workGroupId", id }, { "memberPath", "c:\\work\\alpha" } });
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[0]["workGroups"][1]["memberPaths"], Json::array({ "C:\\Work\\Alpha" }));
    auto const& opened = (*again)[1]["tabGroups"][0][0];
    EXPECT_EQ(opened["name"], "alpha");
    EXPECT_EQ(opened["path"], "c:\\work\\alpha");
    EXPECT_EQ((*again)[2]["openedMemberPaths"], Json::array({ "c:\\work\\alpha" }));
    EXPECT_EQ((*again)[0]["workGroups"][1]["openState"], (*again)[1]);

    auto blank = call_command("work_groups_add_member", { { "workGroupId", id }, { "memberPath", "  " } });
    ASSERT_TRUE(blank) << "a blank path is dropped, not refused";
    EXPECT_EQ((*blank)[2], nullptr);
    EXPECT_EQ(call_text("work_groups_add_member", { { "workGroupId", "nope" }, { "memberPath", "/x" } }),
        "ERR: Unknown Work Group: nope");
}

TEST_F(WorkGroupCommands, EditingCommandsFollowTheirRules)
{
    auto id = create();
    ASSERT_TRUE(
        call_command("work_groups_add_member", { { "workGroupId", id }, { "memberPath", "c:\\work" } }));
    // A second spelling of the same folder, written by an older version.
    auto document = doc();
    // Added by hand, because work_groups_add_member would fold this spelling into the one already
    // stored. Removing "C:/Work/" below, a third spelling, must take out both.
    document["workGroups"][1]["memberPaths"].push_back("C:\\Work");
    qf::test::write_text(config_dir() / "work-groups.json", dump_pretty(document));

    EXPECT_EQ(call_text("work_groups_remove_member", { { "workGroupId", id }, { "memberPath", "  " } }),
        "ERR: Member path must not be empty");
    // Both arguments are bad and the unknown group is reported, so the group is looked up before
    // the path is checked. work_groups_rename below does it the other way round and reports the
    // blank name.
    EXPECT_EQ(call_text("work_groups_remove_member", { { "workGroupId", "nope" }, { "memberPath", "" } }),
        "ERR: Unknown Work Group: nope");
    EXPECT_EQ(call_text("work_groups_remove_member", { { "workGroupId", id }, { "memberPath", " D:\\x " } }),
        "ERR: Member not found: D:\\x");
    auto removed
        = call_command("work_groups_remove_member", { { "workGroupId", id }, { "memberPath", "C:/Work/" } });
    EXPECT_EQ((*removed)["workGroups"][1]["memberPaths"], Json::array());

    EXPECT_EQ(call_text("work_groups_rename", { { "workGroupId", "nope" }, { "name", " " } }),
        "ERR: Work Group name must not be empty");
    // Rename trims the name, whereas create keeps its outer spaces; the default group may be
    // renamed though not deleted.
    auto renamed = call_command(
        "work_groups_rename", { { "workGroupId", "default-work-group" }, { "name", " Base " } });
    EXPECT_EQ((*renamed)["workGroups"][0]["name"], "Base");

    EXPECT_EQ(call_text("work_groups_delete", { { "workGroupId", "default-work-group" } }),
        "ERR: DEFAULT_WORK_GROUP_FORBIDDEN");
    auto deleted = call_command("work_groups_delete", { { "workGroupId", id } });
    EXPECT_EQ((*deleted)["activeWorkGroupId"], "default-work-group");

    // Answers a pair, the document and the new group. Only the default is left by now, so the copy
    // sits at index 1.
    auto copied = call_command("work_groups_copy", { { "workGroupId", "default-work-group" } });
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->size(), 2u);
    EXPECT_EQ((*copied)[1]["name"], "Base (copy)");
    EXPECT_EQ((*copied)[0]["workGroups"][1], (*copied)[1]);
}

TEST_F(WorkGroupCommands, DeletingTheLastGroupLeavesTheDefaultIdForTheNextLoad)
{
    qf::test::write_text(config_dir() / "work-groups.json",
        R"({"workGroups":[{"id":"g","name":"G","isDefault":false,"memberPaths":[]}],"activeWorkGroupId":"g"})");
    auto deleted = call_command("work_groups_delete", { { "workGroupId", "g" } });
    // The active id now names a group that isn't in the list; the default group itself reappears
    // at the next read. pinnedTab is answered as null though the file had no such field.
    EXPECT_EQ(dump_compact(*deleted),
        R"({"workGroups":[],"activeWorkGroupId":"default-work-group","pinnedTab":null})");
    EXPECT_EQ(doc()["workGroups"][0]["id"], "default-work-group");
}

TEST_F(WorkGroupCommands, ReorderMovesToTheTargetsPlace)
{
    // Groups may also be stored as plain arrays in field order: id, name, isDefault, memberPaths,
    // openState.
    qf::test::write_text(config_dir() / "work-groups.json",
        R"({"workGroups":[["A","A",true,[],null],["B","B",false,[],null],["C","C",false,[],null],["D","D",false,[],null]],"activeWorkGroupId":"A"})");
    auto ids = [](Json const& document) {
        std::string out;
        for (auto const& g : document["workGroups"])
            out += g["id"].get<std::string>();
        return out;
    };
    // The moved group takes the index the target had, and each call starts from the last result.
    // Moving right it lands after the target: A goes to C's index 2 in ABCD, giving BCAD. Moving
    // left it lands before: D goes to C's index 1 in BCAD, giving BDCA.
    EXPECT_EQ(ids(*call_command("work_groups_reorder", { { "fromId", "A" }, { "toId", "C" } })), "BCAD");
    EXPECT_EQ(ids(*call_command("work_groups_reorder", { { "fromId", "D" }, { "toId", "C" } })), "BDCA");
    EXPECT_EQ(ids(*call_command("work_groups_reorder", { { "fromId", "B" }, { "toId", "B" } })), "BDCA");
    EXPECT_EQ(call_text("work_groups_reorder", { { "fromId", "A" }, { "toId", "Z" } }),
        "ERR: Unknown Work Group: Z");
}

TEST_F(WorkGroupCommands, SavingTabsAndMembersFromTheOpenState)
{
    // Two spellings of one folder and a tab of another type: the only member saved is C:\a, as the
    // duplicate folds into the first spelling and the provider tab is left out.
    auto tabs = live(Json::array(
        { Json::array({ tab("C:\\a"), tab("c:\\A\\") }), Json::array({ tab("/x", "provider") }) }));
    auto saved = call_command("work_groups_save_members_from_open_state",
        { { "workGroupId", "default-work-group" }, { "liveOpenState", tabs } });
    EXPECT_EQ((*saved)["workGroups"][0]["memberPaths"], Json::array({ "C:\\a" }));
    EXPECT_EQ((*saved)["workGroups"][0]["openState"], nullptr) << "the saved tabs stay as they were";
    // The members are replaced, not merged, so sending no live state leaves an empty list.
    auto cleared = call_command(
        "work_groups_save_members_from_open_state", { { "workGroupId", "default-work-group" } });
    EXPECT_EQ((*cleared)["workGroups"][0]["memberPaths"], Json::array());

    auto state = call_command("work_groups_save_open_state",
        { { "workGroupId", "default-work-group" }, { "liveOpenState", tabs } });
    EXPECT_EQ((*state)["workGroups"][0]["openState"], tabs);
    auto none = call_command("work_groups_save_open_state", { { "workGroupId", "default-work-group" } });
    EXPECT_EQ((*none)["workGroups"][0]["openState"], nullptr);

    auto pinned = call_command("work_groups_set_pinned_tab",
        { { "pinned",
            { { "path", "/p" }, { "name", "p" }, { "type", "directory" }, { "stripIndex", -1 } } } });
    EXPECT_EQ(dump_compact((*pinned)["pinnedTab"]),
        R"({"path":"/p","name":"p","type":"directory","stripIndex":0})");
    EXPECT_EQ((*call_command("work_groups_set_pinned_tab", { { "pinned", nullptr } }))["pinnedTab"], nullptr);
}

TEST_F(WorkGroupCommands, MalformedArgumentsAreRefusedBeforeAnythingIsWritten)
{
    // The arguments are raw JSON, so missing fields, wrong lengths and wrong types reach the
    // command as they are. The id "x" names no group, yet the argument error is the one reported:
    // arguments are checked before the group is looked up.
    struct Case {
        char const* command;
        char const* args;
        char const* error;
    } const cases[] = {
        { "work_groups_save_open_state",
            R"({"workGroupId":"x","liveOpenState":{"tabGroups":[],"currentTabGroupIndex":0}})",
            "invalid args `liveOpenState` for command `work_groups_save_open_state`: missing field "
            "`currentTabIndex`" },
        { "work_groups_silent_switch", R"({"targetWorkGroupId":"x","liveOpenState":[[[["a","b","c"]]],0,0]})",
            "invalid args `liveOpenState` for command `work_groups_silent_switch`: invalid length 3, "
            "expected "
            "struct WorkGroupOpenStateTab with 4 elements" },
        { "work_groups_silent_switch", R"({"targetWorkGroupId":"x","liveOpenState":[[],0,0,1]})",
            "invalid args `liveOpenState` for command `work_groups_silent_switch`: invalid length 4, "
            "expected "
            "fewer elements in array" },
        { "work_groups_create", R"({"liveOpenState":"tabs"})",
            "invalid args `liveOpenState` for command `work_groups_create`: invalid type: string \"tabs\", "
            "expected struct WorkGroupOpenState" },
        { "work_groups_set_pinned_tab", R"({"pinned":{"path":"/p","name":"p","type":"d"}})",
            "invalid args `pinned` for command `work_groups_set_pinned_tab`: missing field `stripIndex`" },
        { "work_groups_save_open_state",
            R"({"workGroupId":"x","liveOpenState":{"tabGroups":[],"currentTabGroupIndex":0,"currentTabIndex":"3"}})",
            "invalid args `liveOpenState` for command `work_groups_save_open_state`: invalid type: string "
            "\"3\", expected a non-negative OpenState index" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(call_text(c.command, Json::parse(c.args)), std::string("ERR: ") + c.error);
    // Checked before the valid call below, which could create the file and hide a write by a
    // refused one.
    EXPECT_FALSE(std::filesystem::exists(config_dir() / "work-groups.json"));

    // An open state may also come as an array of tabGroups, currentTabGroupIndex and
    // currentTabIndex, with each tab as id, name, path and type; the answer has them as objects
    // again. Both indices are 5, past the single group and tab, and come back unclamped.
    auto positional = call_command("work_groups_silent_switch",
        Json::parse(
            R"({"targetWorkGroupId":"default-work-group","liveOpenState":[[[["i","n","/p","directory"]]],5,5]})"));
    ASSERT_TRUE(positional);
    EXPECT_EQ(dump_compact((*positional)["openStateToRestore"]),
        R"({"tabGroups":[[{"id":"i","name":"n","path":"/p","type":"directory"}]],"currentTabGroupIndex":5,"currentTabIndex":5})")
        << "the live state is used exactly as received";
}
