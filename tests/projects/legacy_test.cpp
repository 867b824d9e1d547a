/*
 * Covers the move from the single legacy projects document to one folder per workspace. The
 * document tests parse JSON in memory, first strictly and then with salvage of damaged projects.
 * The migration tests write projects.json into an isolated configuration folder and load the
 * index, which carries out the migration, then inspect folders, members and backup. Some load
 * twice or more on the same state, to show that finished or interrupted work is not repeated.
 */
#include "command_call.h"
#include "common/json_full.h"
#include "platform/platform_adapter.h"
#include "projects/index.h"
#include "projects/legacy.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace qf::projects;

namespace {

// The real host's path rules, which the projects functions take from their caller.
qf::platform::PathRules const& host_rules() { return qf::platform::platform_adapter(); }

} // namespace
using qf::Json;

namespace {

std::string fixture(char const* name) { return qf::test::read_text(fs::path(QF_FIXTURES_DIR) / name); }

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
std::string replace_all(std::string text, std::string const& from, std::string const& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class LegacyMigration : public qf::test::IsolatedTest {
protected:
    fs::path projects() const { return config_dir() / "projects"; }
    // Creates the folder as well as naming it, so some tests call it just for that effect.
    fs::path data(std::string const& name)
    {
        fs::create_directories(root() / "data" / name);
        return root() / "data" / name;
    }
    void write_legacy(std::string const& text) { qf::test::write_text(config_dir() / "projects.json", text); }
    qf::Result<ProjectsIndex> load() { return load_projects_index(host_rules(), config_dir(), ""); }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::vector<std::string> folders()
    {
        std::vector<std::string> out;
        for (auto const& e : fs::directory_iterator(projects()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

TEST(LegacyDocument, StrictReadingKeepsEverything)
{
    // The fixture is parsed with its @GROUP@ and @DATA@ markers still in place, since reading the
    // document needs no real paths or groups.
    auto read = read_legacy_projects(Json::parse(fixture("legacy-strict.json")));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->projects.size(), 2u);
    auto const& alpha = read->projects[0];
    EXPECT_EQ(alpha.work_group_id, " @GROUP@ ") << "only the exact default id is cleared";
    EXPECT_EQ(alpha.workspace_links.size(), 4u);
    EXPECT_EQ(alpha.task_count, 1u);
    EXPECT_EQ(alpha.context_notes, "# Alpha notes\n");
    EXPECT_EQ(alpha.created_at, 1600000000000u);
    EXPECT_FALSE(read->projects[1].work_group_id);
    EXPECT_EQ(read->active_project_id, "p2");
}

TEST(LegacyDocument, LenientReadingSalvagesEachProject)
{
    // One damaged project does not spoil the others: each is read strictly if possible and
    // salvaged field by field if not.
    auto read = read_legacy_projects(Json::parse(fixture("legacy-lenient.json")));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->projects.size(), 3u);
    EXPECT_EQ(read->projects[0].context_notes, "kept") << "a strict project keeps everything";
    auto const& salvaged = read->projects[1];
    EXPECT_EQ(salvaged.id, "p2");
    EXPECT_FALSE(salvaged.work_group_id);
    EXPECT_EQ(salvaged.context_notes, "");
    EXPECT_NE(salvaged.created_at, 1500000000000u) << "a fractional time is replaced by now";
    // Both times come from the same replacement value, so they are equal even though the clock
    // moves on.
    EXPECT_EQ(salvaged.updated_at, salvaged.created_at);
    ASSERT_EQ(salvaged.workspace_links.size(), 1u);
    EXPECT_EQ(salvaged.workspace_links[0].label, "code");
    EXPECT_EQ(salvaged.workspace_links[0].kind, "folder");
    auto const& bare = read->projects[2];
    EXPECT_EQ(bare.name, "Untitled");
    // A project without an id receives a generated one, of which only the prefix can be checked.
    EXPECT_TRUE(bare.id.starts_with("project-"));
    EXPECT_EQ(bare.workspace_links[0].label, "Deep");
    EXPECT_FALSE(read->active_project_id);

    struct Case {
        char const* json;
        char const* error;
    } const cases[] = {
        { R"("text")", "projects JSON must be an object" },
        { R"([1,2])", "projects JSON must be an object" },
        { R"({"projects":null})", "projects field must be an array" },
        { R"({"projects":[{"name":"a"},5]})", "legacy project must be an object" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_legacy_projects(Json::parse(c.json)).error().message, c.error) << c.json;
    // An absent projects field means an empty list, unlike the explicit null above, which is an
    // error.
    EXPECT_TRUE(read_legacy_projects(Json::parse("{}"))->projects.empty());
    // The active id "y" names no project in the document, so it gives way to "x", the only one
    // listed.
    auto active
        = read_legacy_projects(Json::parse(R"({"projects":[{"id":"x","name":"n"}],"activeProjectId":"y"})"));
    EXPECT_EQ(active->active_project_id, "x");
}

TEST_F(LegacyMigration, EveryProjectBecomesAWorkspaceOnce)
{
    // A real work group is created first, so that the id put into the legacy document belongs to
    // an existing group.
    auto made = qf::test::call_command("work_groups_create", { { "name", "G" } });
    auto group = (*made)["document"]["activeWorkGroupId"].get<std::string>();
    data("code");
    data("docs");
    qf::test::write_text(root() / "data" / "file.txt", "x");
    // This folder occupies the name Alpha before the migration starts, which pushes the two
    // migrated projects to Alpha-1 and Alpha-2. It must come through unchanged.
    fs::create_directories(projects() / "Alpha" / "untouched");
    // The markers are filled in only now, when the temporary data folder and the group id are
    // known.
    write_legacy(replace_all(
        replace_all(fixture("legacy-strict.json"), "@DATA@", (root() / "data").string()), "@GROUP@", group));

    auto index = load();
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_EQ(folders(), (std::vector<std::string> { "Alpha", "Alpha-1", "Alpha-2" }));
    EXPECT_TRUE(fs::is_empty(projects() / "Alpha" / "untouched"));
    // The legacy document marks its active project by id, the index by slug, so the migration has
    // to carry over which folder the project ended up in.
    EXPECT_EQ(index->active_project->slug, "Alpha-2");
    EXPECT_TRUE(index->workspace_order.empty());

    auto first = Json::parse(qf::test::read_text(projects() / "Alpha-1" / "project.json"));
    // The fixture has blanks around the group id, which reading keeps. They are gone once the
    // workspace is written.
    EXPECT_EQ(first["boundWorkGroupId"], group);
    EXPECT_EQ(first["createdAt"], 1600000000000u);
    EXPECT_EQ(first["updatedAt"], 1700000000000u);
    EXPECT_EQ(first["description"], "first");
    EXPECT_EQ(qf::test::read_text(projects() / "Alpha-1" / "CONTEXT.md"), "# Alpha notes\n");
    EXPECT_EQ(qf::test::read_text(projects() / "Alpha-1" / "tasks.json"),
        "{\n  \"tasks\": [],\n  \"version\": 1\n}\n");
    // The project had four links in the legacy document, of which two become members.
    auto members = list_workspace_members(host_rules(), projects() / "Alpha-1");
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ((*members)[0].name, "Code");
    EXPECT_EQ((*members)[1].name, "docs") << "a label members cannot carry falls back to the folder name";
    // The second project had the default group, which reading clears, so the key is left out
    // instead of written as null.
    EXPECT_FALSE(Json::parse(qf::test::read_text(projects() / "Alpha-2" / "project.json"))
                     .contains("boundWorkGroupId"));

    // The legacy document disappears from its old place only because it now exists as a backup.
    // With it gone, the next load finds nothing to migrate.
    EXPECT_FALSE(fs::exists(config_dir() / "projects.json"));
    EXPECT_TRUE(fs::exists(config_dir() / "projects.json.pre-workspace.bak"));
    ASSERT_TRUE(load());
    EXPECT_EQ(folders().size(), 3u) << "the migration runs once";
}

TEST_F(LegacyMigration, ARunThatStoppedPartWayContinuesWithoutDuplicates)
{
    auto code = data("code");
    // Both versions of the document keep the ids "a" and "b" and differ only in the second name,
    // as if a user had corrected it between two runs.
    auto doc = [&](char const* second) {
        return std::string(R"({"projects":[{"id":"a","name":"First","path":")") + code.string()
            + R"("},{"id":"b","name":")" + second + R"("}],"activeProjectId":"b"})";
    };
    // A blank name stops the run at the second project, after the first has already become a
    // folder with a member.
    write_legacy(doc("   "));
    EXPECT_EQ(load().error().message, "PROJECT_DISPLAY_NAME_EMPTY");
    // A command fails with the same error, so the unfinished migration is not passed over. This is
    // also a second attempt on the folder that the first one left.
    EXPECT_EQ(qf::test::call_text("projects_workspace_list"), "ERR: PROJECT_DISPLAY_NAME_EMPTY");
    // The legacy document must stay until everything is migrated, or the second project would be
    // lost.
    EXPECT_TRUE(fs::exists(config_dir() / "projects.json"));
    EXPECT_EQ(folders(), std::vector<std::string> { "First" });

    write_legacy(doc("Second"));
    auto index = load();
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_EQ(folders(), (std::vector<std::string> { "First", "Second" }));
    auto members = list_workspace_members(host_rules(), projects() / "First");
    ASSERT_EQ(members->size(), 1u) << "the link made by the first run is not made twice";
    EXPECT_EQ(index->active_project->slug, "Second");
}

TEST_F(LegacyMigration, AnEmptyDocumentIsArchivedBesideAnEarlierBackup)
{
    // The usual backup name is already taken, so the new backup has to find another name and must
    // not overwrite this one.
    qf::test::write_text(config_dir() / "projects.json.pre-workspace.bak", "earlier");
    write_legacy(R"({"schemaVersion":1,"projects":[]})");
    ASSERT_TRUE(load());
    // The projects folder is created even though there was no project to put in it.
    EXPECT_TRUE(fs::is_directory(projects()));
    EXPECT_EQ(qf::test::read_text(config_dir() / "projects.json.pre-workspace.bak"), "earlier");
    int archived = 0;
    // The new name is known only up to its prefix. The dot at the end of the prefix keeps the
    // earlier backup out of the count.
    for (auto const& e : fs::directory_iterator(config_dir()))
        if (e.path().filename().string().starts_with("projects.json.pre-workspace.bak."))
            ++archived;
    EXPECT_EQ(archived, 1);
    EXPECT_FALSE(fs::exists(config_dir() / "projects.json"));
}
