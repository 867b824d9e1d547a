/*
 * Runs the project workspace commands by name and checks both their answers and the files they
 * leave behind. The fixture builds its state mostly through the same commands: create gives back a
 * slug, group a work group id, and folder a real directory to link to. A result is read as JSON
 * through call_command, or through call_text as one string, compact JSON or "ERR: " with the
 * message. The state that the commands share lies on disk, in the index, the work groups file and
 * the folder of each workspace, so tests of refusals compare those files before and after the
 * call.
 */
#include "command_call.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using qf::dump_compact;
using qf::Json;
using qf::test::call_command;
using qf::test::call_text;

namespace {

class ProjectsCommands : public qf::test::IsolatedTest {
protected:
    // The default root. It holds while core.projectsRoot is not set; a saved root moves the
    // workspaces, but the index file stays in the config folder.
    fs::path projects() const { return config_dir() / "projects"; }
    fs::path index_file() const { return config_dir() / "projects-index.json"; }
    // Reads the file anew on each call, so a test sees what the last command wrote.
    Json index() { return Json::parse(qf::test::read_text(index_file())); }
    // The slug comes from the answer because it can differ from the name when that is taken. A
    // failure is recorded and gives an empty slug, and the test goes on.
    std::string create(std::string name, Json extra = Json::object())
    {
        extra["displayName"] = name;
        auto made = call_command("projects_workspace_create", extra);
        EXPECT_TRUE(made) << (made ? "" : made.error().message);
        return made ? (*made)["project"]["slug"].get<std::string>() : "";
    }
    // Joins the slugs in the order of the answer, such as "b,d,c,a", so one comparison covers both
    // content and order.
    std::string listed()
    {
        std::string out;
        auto list = *call_command("projects_workspace_list");
        for (auto const& w : list["workspaces"])
            out += (out.empty() ? "" : ",") + w["project"]["slug"].get<std::string>();
        return out;
    }
    // The id is read from activeWorkGroupId, since creating a group also makes it the active one.
    // A test that needs another group active has to switch afterwards.
    std::string group(std::string name, std::vector<std::string> members = {})
    {
        auto made = call_command("work_groups_create", { { "name", name } });
        auto id = (*made)["document"]["activeWorkGroupId"].get<std::string>();
        for (auto const& m : members)
            EXPECT_TRUE(
                call_command("work_groups_add_member", { { "workGroupId", id }, { "memberPath", m } }));
        return id;
    }
    // Calling it again with the same name gives the same path, as create_directories accepts a
    // folder that exists. The name may hold several components.
    fs::path folder(std::string const& name)
    {
        auto path = root() / "data" / name;
        fs::create_directories(path);
        return path;
    }
};

} // namespace

TEST_F(ProjectsCommands, ListCreateAndReorder)
{
    // The text is compared as a whole, so the order of the keys is fixed as well.
    EXPECT_EQ(call_text("projects_workspace_list"),
        R"({"projectsRoot":")" + projects().string() + R"(","workspaces":[],"activeSlug":null})");
    // Moving a slug onto itself is still refused when no workspace has that slug.
    EXPECT_EQ(call_text("projects_workspace_reorder", { { "fromSlug", "a" }, { "toSlug", "a" } }),
        "ERR: PROJECT_SLUG_INVALID");
    // Created out of alphabetical order, so the sorted listing below cannot be the order of
    // creation.
    for (auto const* name : { "d", "b", "c", "a" })
        create(name);
    EXPECT_FALSE(index().contains("workspaceOrder")) << "creating does not start an order";
    EXPECT_EQ(listed(), "a,b,c,d");

    // The moved slug takes the index that the target had. From a,b,c,d, moving a to c gives
    // b,c,a,d, with a at index 2. The capital A shows that reorder matches slugs without case.
    auto moved = call_command("projects_workspace_reorder", { { "fromSlug", "A" }, { "toSlug", "c" } });
    ASSERT_TRUE(moved);
    EXPECT_EQ(index()["workspaceOrder"], Json::array({ "b", "c", "a", "d" }));
    EXPECT_EQ((*moved)["workspaces"][2]["project"]["slug"], "a");
    // Moving up lands before the target: d takes index 1 from c, so b,c,a,d becomes b,d,c,a.
    ASSERT_TRUE(call_command("projects_workspace_reorder", { { "fromSlug", "d" }, { "toSlug", "c" } }));
    EXPECT_EQ(listed(), "b,d,c,a");

    create("e");
    EXPECT_EQ(index()["workspaceOrder"].back(), "e") << "a started order grows";
    // The folder is removed behind the commands' back, so the index still names d until a reorder
    // succeeds.
    fs::remove_all(projects() / "d");
    EXPECT_EQ(call_text("projects_workspace_reorder", { { "fromSlug", "zz" }, { "toSlug", "a" } }),
        "ERR: PROJECT_SLUG_INVALID");
    EXPECT_EQ(index()["workspaceOrder"], Json::array({ "b", "d", "c", "a", "e" }))
        << "a refused move writes nothing";
    // A move onto itself is valid for an existing workspace and still writes the order, which is
    // how the stale d leaves it.
    ASSERT_TRUE(call_command("projects_workspace_reorder", { { "fromSlug", "e" }, { "toSlug", "e" } }));
    EXPECT_EQ(index()["workspaceOrder"], Json::array({ "b", "c", "a", "e" }))
        << "entries of deleted workspaces drop out";
}

TEST_F(ProjectsCommands, BindingChecksTheWorkGroup)
{
    EXPECT_EQ(call_text("projects_workspace_create",
                  { { "displayName", "p" }, { "workGroupId", "default-work-group" } }),
        "ERR: PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN");
    EXPECT_EQ(call_text("projects_workspace_create", { { "displayName", "p" }, { "workGroupId", "nope" } }),
        "ERR: PROJECT_UNKNOWN_WORK_GROUP");
    // Both refusals come before a folder is made, so a bad group id leaves no half-made workspace.
    EXPECT_FALSE(fs::exists(projects() / "p"));

    auto id = group("G");
    auto slug = create("p", { { "workGroupId", id } });
    EXPECT_NE(
        qf::test::read_text(projects() / slug / "project.json").find("\"boundWorkGroupId\": \"" + id + "\""),
        std::string::npos);
    // The full text is kept, so a refusal that touched as little as a timestamp would show.
    auto before = qf::test::read_text(projects() / slug / "project.json");
    EXPECT_EQ(call_text("projects_workspace_bind_work_group",
                  { { "slug", slug }, { "workGroupId", "default-work-group" } }),
        "ERR: PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN");
    EXPECT_EQ(qf::test::read_text(projects() / slug / "project.json"), before);
    // A null group id unbinds. The key is then absent from the answer and from the file, not
    // stored as null.
    auto unbound = call_command(
        "projects_workspace_bind_work_group", { { "slug", slug }, { "workGroupId", nullptr } });
    ASSERT_TRUE(unbound);
    EXPECT_FALSE((*unbound)["project"].contains("boundWorkGroupId"));
    EXPECT_EQ(
        qf::test::read_text(projects() / slug / "project.json").find("boundWorkGroupId"), std::string::npos);
}

TEST_F(ProjectsCommands, ActivationSwitchesToTheBoundGroup)
{
    auto member = folder("m");
    auto id = group("G", { member.string() });
    // Creating G made it active, so the default group is made active again to give the activation
    // below a real switch to do.
    ASSERT_TRUE(call_command("work_groups_silent_switch", { { "targetWorkGroupId", "default-work-group" } }));
    auto bound = create("Bound", { { "workGroupId", id } });
    auto plain = create("Plain");
    // Stands for the tabs the page has open at the moment of the switch.
    Json live = { { "tabGroups", Json::array() }, { "currentTabGroupIndex", 0 }, { "currentTabIndex", 0 } };

    auto plain_on = call_command("projects_workspace_activate", { { "slug", plain } });
    ASSERT_TRUE(plain_on);
    // A workspace without a bound group becomes the active project but leaves the work groups as
    // they are.
    EXPECT_EQ((*plain_on)["silentSwitch"], nullptr);
    EXPECT_EQ((*plain_on)["index"]["activeProject"]["slug"], "Plain");

    auto on = call_command("projects_workspace_activate", { { "slug", bound }, { "liveOpenState", live } });
    ASSERT_TRUE(on);
    auto const& sw = (*on)["silentSwitch"];
    EXPECT_EQ(sw["document"]["activeWorkGroupId"], id);
    // The live tabs are saved to the group being left, the default one at index 0, and not to G,
    // which is now active.
    EXPECT_EQ(sw["document"]["workGroups"][0]["openState"], live);
    EXPECT_EQ(dump_compact((*on)["index"]["activeProject"]),
        R"({"slug":"Bound","path":")" + (projects() / "Bound").string() + R"("})");
    // The answer carries the same document that was written, so the page need not read it again.
    EXPECT_EQ(Json::parse(qf::test::read_text(config_dir() / "work-groups.json")), sw["document"]);
    // Checks that the workspace is the first key of the answer.
    EXPECT_TRUE(dump_compact(*on).starts_with(R"({"workspace":{"project":)"));

    // Deleting the group leaves the workspace's binding in place, so it now names a group that
    // does not exist.
    ASSERT_TRUE(call_command("work_groups_delete", { { "workGroupId", id } }));
    auto groups_before = qf::test::read_text(config_dir() / "work-groups.json");
    // With no active project in the index, an activation that wrote the index before it checked
    // the group would change the file and fail the comparison below.
    ASSERT_TRUE(call_command("projects_index_set_active", { { "slug", nullptr } }));
    auto index_before = qf::test::read_text(index_file());
    EXPECT_EQ(
        call_text("projects_workspace_activate", { { "slug", bound } }), "ERR: PROJECT_UNKNOWN_WORK_GROUP");
    EXPECT_EQ(qf::test::read_text(config_dir() / "work-groups.json"), groups_before);
    EXPECT_EQ(qf::test::read_text(index_file()), index_before);
}

TEST_F(ProjectsCommands, ContextDeleteAndRename)
{
    auto slug = create("Notes");
    EXPECT_EQ(call_text("projects_workspace_context_get", { { "slug", slug } }), R"("")");
    ASSERT_TRUE(
        call_command("projects_workspace_context_set", { { "slug", slug }, { "content", "# hi\n" } }));
    EXPECT_EQ(call_text("projects_workspace_context_get", { { "slug", slug } }), R"("# hi\n")");
    // When the context file is gone, reading gives an empty text and also makes the file again.
    fs::remove(projects() / slug / "CONTEXT.md");
    EXPECT_EQ(call_text("projects_workspace_context_get", { { "slug", slug } }), R"("")");
    EXPECT_TRUE(fs::exists(projects() / slug / "CONTEXT.md"));

    // The second workspace, the started order and the active project give the rename three things
    // to keep in step. The order is Other, Notes after this move.
    create("Other");
    ASSERT_TRUE(
        call_command("projects_workspace_reorder", { { "fromSlug", "Notes" }, { "toSlug", "Other" } }));
    ASSERT_TRUE(call_command("projects_index_set_active", { { "slug", "Notes" } }));
    // A display name that is blank after trimming is refused, even though the new slug alone would
    // be valid.
    EXPECT_EQ(call_text("projects_workspace_rename",
                  { { "slug", "Notes" }, { "displayName", " " }, { "newSlug", "ok" } }),
        "ERR: PROJECT_DISPLAY_NAME_EMPTY");
    EXPECT_EQ(call_text("projects_workspace_rename", { { "slug", "Notes" }, { "newSlug", "Other" } }),
        "ERR: PROJECT_SLUG_CONFLICT");
    EXPECT_EQ(call_text("projects_workspace_rename", { { "slug", "Notes" }, { "newSlug", "../x" } }),
        "ERR: PROJECT_SLUG_INVALID");

    // Unlike reorder, rename looks up the slug with its exact case, so "notes" does not find
    // "Notes".
    auto renamed = call_command("projects_workspace_rename",
        { { "slug", "notes" }, { "displayName", " N " }, { "newSlug", " Fresh " } });
    ASSERT_FALSE(renamed) << "slugs name folders exactly: " << dump_compact(*renamed);
    // Both values are trimmed: " N " is stored as "N", and " Fresh " names the folder "Fresh".
    renamed = call_command("projects_workspace_rename",
        { { "slug", "Notes" }, { "displayName", " N " }, { "newSlug", " Fresh " } });
    ASSERT_TRUE(renamed) << renamed.error().message;
    EXPECT_TRUE(fs::exists(projects() / "Fresh" / "project.json"));
    EXPECT_FALSE(fs::exists(projects() / "Notes"));
    EXPECT_EQ((*renamed)["workspace"]["project"]["displayName"], "N");
    // The active project follows the rename, path included, and the order keeps the position under
    // the new name.
    EXPECT_EQ((*renamed)["index"]["activeProject"]["path"], (projects() / "Fresh").string());
    EXPECT_EQ(index()["workspaceOrder"], Json::array({ "Other", "Fresh" }));

    // Only the letter case changes: the folder follows, so the slug keeps naming it.
    auto cased = call_command("projects_workspace_rename", { { "slug", "Fresh" }, { "newSlug", "fresh" } });
    ASSERT_TRUE(cased);
    EXPECT_TRUE(fs::exists(projects() / "fresh" / "project.json"));
    EXPECT_EQ(index()["workspaceOrder"], Json::array({ "Other", "Fresh" }))
        << "the order matches without case";
    // A rename with neither a new name nor a new slug succeeds. The time may be equal if both
    // writes fall within one tick, so the check is not for a later one.
    auto before = Json::parse(qf::test::read_text(projects() / "fresh" / "project.json"))["updatedAt"];
    auto same = call_command("projects_workspace_rename", { { "slug", "fresh" } });
    ASSERT_TRUE(same);
    EXPECT_GE((*same)["workspace"]["project"]["updatedAt"], before);

    // A member outside the workspace, to show that deleting removes the link and leaves the folder
    // it leads to.
    auto target = folder("kept");
    ASSERT_TRUE(call_command(
        "projects_workspace_member_add", { { "slug", "fresh" }, { "targetPath", target.string() } }));
    // Delete needs the exact case too; another case is reported as not found and not as an invalid
    // slug.
    auto deleted = call_command("projects_workspace_delete", { { "slug", "FRESH" } });
    EXPECT_EQ(deleted.error().message, "PROJECT_WORKSPACE_NOT_FOUND");
    deleted = call_command("projects_workspace_delete", { { "slug", "fresh" } });
    ASSERT_TRUE(deleted);
    EXPECT_EQ((*deleted)["deletedSlug"], "fresh");
    EXPECT_EQ((*deleted)["index"]["activeProject"], nullptr);
    // The order still held "Fresh" while the slug was "fresh", so the entry is removed by a match
    // without case.
    EXPECT_EQ(index()["workspaceOrder"], Json::array({ "Other" }));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_FALSE(fs::exists(projects() / "fresh"));
}

TEST_F(ProjectsCommands, MembersThroughTheCommands)
{
    auto slug = create("M");
    auto target = folder("Alpha");
    // A null link name counts as none given, and the link is named after the last component of the
    // target, Alpha.
    auto added = call_command("projects_workspace_member_add",
        { { "slug", slug }, { "targetPath", target.string() }, { "linkName", nullptr } });
    ASSERT_TRUE(added) << added.error().message;
    auto link = projects() / "M" / "members" / "Alpha";
    // junctionPath is the link inside the workspace, while targetPath and openPath both give the
    // folder itself.
    EXPECT_EQ(dump_compact(*added),
        R"({"name":"Alpha","junctionPath":")" + link.string() + R"(","targetPath":")" + target.string()
            + R"(","openPath":")" + target.string() + R"("})");
    EXPECT_EQ(
        call_text("projects_workspace_member_add", { { "slug", "none" }, { "targetPath", target.string() } }),
        "ERR: PROJECT_WORKSPACE_NOT_FOUND");
    EXPECT_EQ((*call_command("projects_workspace_member_list", { { "slug", slug } })).size(), 1u);
    // A successful removal answers null. It takes the link away and must not touch the folder
    // behind it.
    EXPECT_EQ(
        call_text("projects_workspace_member_remove", { { "slug", slug }, { "name", "Alpha" } }), "null");
    EXPECT_TRUE(fs::is_directory(target));
    // A path of blanks counts as empty.
    EXPECT_EQ(call_text("projects_resolve_open_path", { { "path", "  " } }), "ERR: Path cannot be empty");
}

TEST_F(ProjectsCommands, CopyDuplicatesContextTasksMembersAndTheBoundGroup)
{
    auto member = folder("shared");
    auto lost = folder("lost");
    auto id = group("G", { member.string() });
    auto slug = create("Src", { { "workGroupId", id }, { "description", "about" } });
    ASSERT_TRUE(
        call_command("projects_workspace_context_set", { { "slug", slug }, { "content", "notes ✓" } }));
    // Written directly and in compact form, so the comparison at the end shows that the copy keeps
    // the text byte for byte.
    qf::test::write_text(projects() / slug / "tasks.json", R"({"tasks":[{"id":"t"}],"version":1})");
    for (auto const& t : { member, lost })
        ASSERT_TRUE(call_command(
            "projects_workspace_member_add", { { "slug", slug }, { "targetPath", t.string() } }));
    // Removed after it was linked, which leaves a dangling member link in the source.
    fs::remove(lost);
    // Takes the first name a copy would get, so the copy has to move on to "Src (copy 2)".
    create("Src (copy)");

    auto copied = call_command("projects_workspace_copy", { { "slug", slug } });
    ASSERT_TRUE(copied) << copied.error().message;
    auto const& project = (*copied)["workspace"]["project"];
    EXPECT_EQ(project["displayName"], "Src (copy 2)");
    EXPECT_EQ(project["description"], "about");
    auto const& copied_group = (*copied)["copiedWorkGroup"];
    // No group has this name yet, so the group's copy needs no number although the project's does.
    EXPECT_EQ(copied_group["name"], "G (copy)");
    // The copy is bound to the new group and not to G, so the two workspaces do not share tabs.
    EXPECT_EQ(project["boundWorkGroupId"], copied_group["id"]);
    EXPECT_EQ((*copied)["workGroups"]["workGroups"].back(), copied_group);
    EXPECT_EQ(Json::parse(qf::test::read_text(config_dir() / "work-groups.json")), (*copied)["workGroups"]);
    ASSERT_EQ((*copied)["members"].size(), 1u) << "a member whose folder is gone is left out";
    EXPECT_EQ((*copied)["members"][0]["targetPath"], member.string());
    // The folder is read from the answer, as the slug of the copy is not fixed by this test.
    auto folder_of_copy = fs::path((*copied)["workspace"]["path"].get<std::string>());
    EXPECT_EQ(qf::test::read_text(folder_of_copy / "CONTEXT.md"), "notes ✓");
    EXPECT_EQ(qf::test::read_text(folder_of_copy / "tasks.json"), R"({"tasks":[{"id":"t"}],"version":1})");

    // Without a bound group there is nothing to copy: both group fields are null and the work
    // groups file is not changed.
    auto plain = create("Plain");
    auto groups_before = qf::test::read_text(config_dir() / "work-groups.json");
    auto plain_copy = call_command("projects_workspace_copy", { { "slug", plain } });
    ASSERT_TRUE(plain_copy);
    EXPECT_EQ((*plain_copy)["workGroups"], nullptr);
    EXPECT_EQ((*plain_copy)["copiedWorkGroup"], nullptr);
    EXPECT_EQ(qf::test::read_text(config_dir() / "work-groups.json"), groups_before);
}

TEST_F(ProjectsCommands, PromoteMakesABoundActiveWorkspaceWithMemberLinks)
{
    EXPECT_EQ(
        call_text("projects_workspace_promote_from_work_group", { { "workGroupId", "default-work-group" } }),
        "ERR: PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN");
    EXPECT_EQ(call_text("projects_workspace_promote_from_work_group", { { "workGroupId", "nope" } }),
        "ERR: PROJECT_UNKNOWN_WORK_GROUP");
    create("Existing");
    // Moving the one workspace onto itself starts an order, so the promotion below has a list it
    // must append to.
    ASSERT_TRUE(
        call_command("projects_workspace_reorder", { { "fromSlug", "Existing" }, { "toSlug", "Existing" } }));
    qf::test::write_text(root() / "data" / "file.txt", "x");
    // Two folders with the same last component, a plain file and a path that does not exist. The
    // two folders become members, the other two are passed over.
    auto id = group("Existing",
        { folder("a/Same").string(), folder("b/Same").string(), (root() / "data/file.txt").string(),
            (root() / "data/missing").string() });
    auto promoted = call_command("projects_workspace_promote_from_work_group", { { "workGroupId", id } });
    ASSERT_TRUE(promoted) << promoted.error().message;
    auto const& project = (*promoted)["workspace"]["project"];
    // The slug Existing is taken, so the folder gets the suffix -1, while the display name may
    // repeat and stays as the group's.
    EXPECT_EQ(project["slug"], "Existing-1");
    EXPECT_EQ(project["displayName"], "Existing");
    EXPECT_EQ(project["description"], "Promoted from Work Group Existing");
    EXPECT_EQ(project["boundWorkGroupId"], id);
    // Member links take the next free name when two folders share their last component.
    ASSERT_EQ((*promoted)["members"].size(), 2u) << "blank, missing and file paths are skipped";
    EXPECT_EQ((*promoted)["members"][0]["targetPath"], folder("a/Same").string());
    EXPECT_EQ((*promoted)["members"][1]["name"], "Same-1");
    // Promotion also makes the new workspace the active one, with no separate activate call.
    EXPECT_EQ((*promoted)["index"]["activeProject"]["slug"], "Existing-1");
    EXPECT_EQ((*promoted)["index"]["workspaceOrder"], Json::array({ "Existing", "Existing-1" }));
    // The index in the answer is the one on disk, so both the active project and the order were
    // saved.
    EXPECT_EQ(index(), (*promoted)["index"]);
}

TEST_F(ProjectsCommands, SlugsThatCouldLeaveTheRootAreRefused)
{
    // One real workspace, which must still be there after the refused deletes.
    create("inside");
    // The parent, a way out and back in, an absolute path, backslashes as separators, and the root
    // itself. Joined to the root, "." would name the whole projects folder, so deleting it would
    // take every workspace.
    for (auto const* slug : { "..", "../inside", "/etc", "a\\..\\b", "." }) {
        for (auto const* command : { "projects_workspace_context_get", "projects_workspace_delete",
                 "projects_workspace_member_list", "projects_workspace_copy" })
            EXPECT_EQ(call_text(command, { { "slug", slug } }), "ERR: PROJECT_SLUG_INVALID")
                << command << " " << slug;
        // A slug given on creation goes through the same check as one that names an existing
        // workspace.
        EXPECT_EQ(call_text("projects_workspace_create", { { "displayName", "x" }, { "slug", slug } }),
            "ERR: PROJECT_SLUG_INVALID");
        EXPECT_EQ(call_text("projects_index_set_active", { { "slug", slug } }), "ERR: PROJECT_SLUG_INVALID");
    }
    // The length of 7 keeps the null byte and what follows it. Built from the literal alone, the
    // string would end after "in" and test something else.
    EXPECT_EQ(call_text("projects_workspace_context_set",
                  { { "slug", std::string("in\0side", 7) }, { "content", "x" } }),
        "ERR: PROJECT_SLUG_INVALID");
    EXPECT_TRUE(fs::is_directory(projects() / "inside"));
    EXPECT_EQ(listed(), "inside");
}

TEST_F(ProjectsCommands, ASavedProjectsRootMovesTheIndexAndTheWorkspaces)
{
    // Asks for the index under the default root first, so the setting changes a root that was
    // already in use.
    ASSERT_TRUE(call_command("projects_index_get"));
    auto chosen = root() / "chosen root";
    // The spaces around the path and the slash at its end are dropped, so the index holds the
    // plain path.
    auto saved = call_command(
        "settings_set", { { "patch", { { "core.projectsRoot", "  " + chosen.string() + "/ " } } } });
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_TRUE(fs::is_directory(chosen)) << "the settings hook resolved the new root";
    EXPECT_EQ(index()["projectsRoot"], chosen.string());
    // A workspace made after the change goes to the chosen root, with no further call to pass the
    // root on.
    auto slug = create("There");
    EXPECT_TRUE(fs::exists(chosen / slug / "project.json"));
}

TEST_F(ProjectsCommands, DeletingMovesTheWorkspaceToTheTrashWithTheUserFiles)
{
    auto slug = create("Keep me");
    auto target = folder("member");
    qf::test::write_text(target / "precious.txt", "data");
    ASSERT_TRUE(call_command(
        "projects_workspace_member_add", { { "slug", slug }, { "targetPath", target.string() } }));
    // A file that no command wrote. It has to go to the trash with the folder and not be lost.
    qf::test::write_text(projects() / slug / "draft" / "notes.txt", "mine");

    auto deleted = call_command("projects_workspace_delete", { { "slug", slug } });
    ASSERT_TRUE(deleted) << deleted.error().message;
    // symlink_status does not follow links, so a dangling link left at this place would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(projects() / slug)));
    EXPECT_EQ(qf::test::read_text(target / "precious.txt"), "data") << "the member's target is left alone";

    auto trash = root() / "data" / "Trash" / "files" / slug;
    EXPECT_EQ(qf::test::read_text(trash / "draft" / "notes.txt"), "mine");
    // The member goes to the trash as a link, without the content of its target being moved or
    // copied.
    EXPECT_TRUE(fs::is_symlink(trash / "members" / "member"));
    auto listed = call_command("file_ops_recycle_list");
    ASSERT_TRUE(listed);
    // Other volumes' trash folders (/dev/shm's) are shared with every process of the machine: only the
    // home trash of this test counts.
    Json own = Json::array();
    // The slash at the end keeps out a neighbouring folder whose name merely begins with "Trash".
    for (auto const& item : *listed)
        if (item["recyclePath"].get<std::string>().starts_with((root() / "data" / "Trash").string() + "/"))
            own.push_back(item);
    ASSERT_EQ(own.size(), 1u) << listed->dump();
    // The trash entry remembers where the workspace was, which a restore depends on.
    EXPECT_EQ(own[0]["originalPath"], (projects() / slug).string());

    // A workspace that is itself a link goes to the trash as the link; the folder it names stays.
    auto real = folder("real-ws");
    auto other = create("Linked");
    // The target folder exists but is empty, and rename on POSIX may replace an empty directory.
    // The workspace then lies outside the root, and a link takes its place.
    fs::rename(projects() / other, real);
    fs::create_directory_symlink(real, projects() / other);
    ASSERT_TRUE(call_command("projects_workspace_delete", { { "slug", other } }));
    EXPECT_TRUE(fs::exists(real / "project.json"));
    EXPECT_TRUE(fs::is_symlink(root() / "data" / "Trash" / "files" / other));
}
