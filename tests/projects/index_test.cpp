/*
 * Checks how the projects index is loaded, repaired and written, and how the workspace order and
 * the active project are changed. The file tests put text in an isolated configuration folder,
 * load it through the fixture and compare both the returned value and the text left on disk,
 * because loading also rewrites the file. The remaining tests work on values in memory and need no
 * fixture.
 */
#include "common/json_full.h"
#include "platform/platform_adapter.h"
#include "projects/index.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace qf::projects;

namespace {

// The real host's path rules, which the projects functions take from their caller.
qf::platform::PathRules const& host_rules() { return qf::platform::platform_adapter(); }

} // namespace

namespace {

class ProjectsIndexFile : public qf::test::IsolatedTest {
protected:
    fs::path file() const { return config_dir() / "projects-index.json"; }
    // An empty setting means that the user chose no root. A test that passes one instead can force
    // a change of root.
    qf::Result<ProjectsIndex> load(std::string const& setting = "")
    {
        return load_projects_index(host_rules(), config_dir(), setting);
    }
};

Workspace ws(std::string slug, std::string name)
{
    Workspace w;
    w.project.slug = std::move(slug);
    w.project.display_name = std::move(name);
    return w;
}

// Joins the slugs with commas so that a whole order compares as one string, for example
// "c,Alpha,beta".
std::string slugs(std::vector<Workspace> const& list)
{
    std::string out;
    for (auto const& w : list)
        out += (out.empty() ? "" : ",") + w.project.slug;
    return out;
}

} // namespace

TEST_F(ProjectsIndexFile, AFreshInstallationWritesTheIndexAndCreatesTheRoot)
{
    // A setting of blanks counts as none, so the root falls back to "projects" inside the
    // configuration folder.
    auto index = load("   ");
    ASSERT_TRUE(index);
    auto root = (config_dir() / "projects").string();
    EXPECT_EQ(index->projects_root, root);
    EXPECT_TRUE(fs::is_directory(root));
    // The comparison is byte for byte: two-space indent, no newline at the end, a null active
    // project, and no workspaceOrder key while the order is empty.
    EXPECT_EQ(qf::test::read_text(file()),
        "{\n  \"schemaVersion\": 1,\n  \"projectsRoot\": \"" + root + "\",\n  \"activeProject\": null\n}");
}

TEST_F(ProjectsIndexFile, TheSettingNamesTheRootAbsoluteAndNormalised)
{
    auto chosen = root() / "elsewhere" / "roots";
    // The blanks around the setting and the doubled slash at its end must both be gone from the
    // stored root.
    auto index = load("  " + chosen.string() + "//  ");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->projects_root, chosen.string());
    EXPECT_TRUE(fs::is_directory(chosen));

    auto cwd = fs::current_path();
    // A relative setting resolves against the current directory. That directory belongs to the
    // whole process, so it is put back before the assertion can leave the test.
    fs::current_path(root());
    auto relative = load("rel/root");
    fs::current_path(cwd);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->projects_root, (root() / "rel/root").string());
}

TEST_F(ProjectsIndexFile, AChangedRootKeepsOnlyAnActiveProjectThatLiesUnderIt)
{
    auto old_root = root() / "old";
    auto new_root = root() / "new";
    // Writes an index that needs repair: another schema version, a slash after the root and an
    // unknown key. The order "b", "a" is deliberately not alphabetical, so a sort would show.
    auto write = [&](fs::path const& stored, fs::path const& active, char const* slug) {
        qf::test::write_text(file(),
            R"({"schemaVersion":7,"projectsRoot":")" + stored.string() + R"(/","activeProject":{"slug":")"
                + slug + R"(","path":")" + active.string()
                + R"("},"workspaceOrder":["b","a"],"extra":true})");
    };
    // With the root unchanged, the active entry is not examined at all. With a changed root it
    // stays only if its path is the new root joined with its slug, ignoring case: new/P fits slug
    // "p", while new/q does not, although it lies under the new root.
    struct Case {
        fs::path stored;
        fs::path active;
        char const* slug;
        bool kept;
    } const cases[] = {
        { new_root, old_root / "gone", "gone", true }, // same root (trailing slash aside): stale entry stays
        { old_root, old_root / "p", "p", false },
        { old_root, new_root / "P", "p", true },
        { old_root, new_root / "q", "p", false },
    };
    for (auto const& c : cases) {
        write(c.stored, c.active, c.slug);
        auto index = load(new_root.string());
        ASSERT_TRUE(index) << index.error().message;
        EXPECT_EQ(index->active_project.has_value(), c.kept) << c.active;
        EXPECT_EQ(index->projects_root, new_root.string());
        auto text = qf::test::read_text(file());
        // Version 7 comes back as 1, the order survives as written, and the unknown key is
        // dropped.
        EXPECT_NE(text.find("\"schemaVersion\": 1,"), std::string::npos);
        EXPECT_NE(text.find("\"workspaceOrder\": [\n    \"b\",\n    \"a\"\n  ]"), std::string::npos);
        EXPECT_EQ(text.find("extra"), std::string::npos);
    }
}

TEST_F(ProjectsIndexFile, UnreadableIndexesFailAndStayUntouched)
{
    // In turn: an empty file, a byte order mark before the object, a missing projectsRoot, text
    // after the document, and a positional array whose version is a string.
    for (std::string text :
        { std::string(), std::string("\xEF\xBB\xBF{\"schemaVersion\":1,\"projectsRoot\":\"/x\"}"),
            std::string(R"({"schemaVersion":1})"),
            std::string(R"({"schemaVersion":1,"projectsRoot":"/x"} x)"),
            std::string(R"(["1","/x",null])") }) {
        qf::test::write_text(file(), text);
        auto index = load();
        ASSERT_FALSE(index) << text;
        EXPECT_TRUE(index.error().message.starts_with("Failed to parse projects index JSON: "))
            << index.error().message;
        EXPECT_EQ(qf::test::read_text(file()), text);
    }
    // The same array with a numeric version is accepted, so it was the string that failed above,
    // not the array form.
    qf::test::write_text(file(), R"([1,"/x",null])");
    EXPECT_TRUE(load()) << "the positional form reads";
}

TEST(ProjectsOrder, OrderedWorkspacesComeFirstThenByName)
{
    std::vector<Workspace> scanned
        = { ws("Alpha", "Alpha"), ws("alpha2", "alpha2"), ws("beta", "beta"), ws("c", "c") };
    EXPECT_EQ(slugs(sort_workspaces_by_order(scanned, {})), "Alpha,alpha2,beta,c");
    // Order entries match slugs without regard to case, so "alpha" places Alpha but not alpha2.
    // Workspaces that are not in the order follow by name.
    EXPECT_EQ(slugs(sort_workspaces_by_order(scanned, { "c", "alpha" })), "c,Alpha,alpha2,beta");
    // "beta" and "BETA" are the same entry at positions 0 and 2. Position 2 wins, which puts c, at
    // position 1, in front.
    EXPECT_EQ(slugs(sort_workspaces_by_order(scanned, { "beta", "c", "BETA" })), "c,beta,Alpha,alpha2")
        << "the later entry counts";

    ProjectsIndex index;
    // The return value tells whether the order changed, so a false here goes with an order that is
    // still empty.
    EXPECT_FALSE(add_to_workspace_order(index, "a"));
    EXPECT_TRUE(index.workspace_order.empty()) << "an order the user never made stays empty";
    index.workspace_order = { "Alpha" };
    EXPECT_FALSE(add_to_workspace_order(index, "alpha"));
    EXPECT_TRUE(add_to_workspace_order(index, "beta"));
    EXPECT_EQ(index.workspace_order, (std::vector<std::string> { "Alpha", "beta" }));
    // Removal takes out both spellings of "a" but leaves the duplicate "B" and "b" alone, in their
    // old sequence.
    index.workspace_order = { "a", "B", "A", "b" };
    remove_from_workspace_order(index, "a");
    EXPECT_EQ(index.workspace_order, (std::vector<std::string> { "B", "b" }));
}

TEST(ProjectsActive, SetActiveValidatesAndJoinsTheRoot)
{
    ProjectsIndex index;
    index.projects_root = "/r";
    index.schema_version = 3;
    // The slug is trimmed before it is joined to the root, giving /r/s, and the result carries
    // schema version 1 whatever the input held.
    auto set = set_active_project(host_rules(), index, std::string("  s  "));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->schema_version, 1u);
    EXPECT_EQ(set->active_project->slug, "s");
    EXPECT_EQ(set->active_project->path, "/r/s");
    // An empty string is an error here. Clearing the active project takes nullopt, as shown below.
    EXPECT_EQ(set_active_project(host_rules(), index, std::string("")).error().message, "PROJECT_SLUG_EMPTY");
    EXPECT_EQ(
        set_active_project(host_rules(), index, std::string("../x")).error().message, "PROJECT_SLUG_INVALID");
    // The cleared index is a new value: the set passed in still holds its active project, which
    // the dump below relies on.
    EXPECT_FALSE(set_active_project(host_rules(), *set, std::nullopt)->active_project);
    EXPECT_EQ(qf::dump_compact(projects_index_json(*set)),
        R"({"schemaVersion":1,"projectsRoot":"/r","activeProject":{"slug":"s","path":"/r/s"}})");
}
