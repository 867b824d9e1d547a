/*
 * Runs the qfd-ipc driver in line mode three times, taking a workspace from creation to deletion.
 * A helper turns request tuples into JSON lines for standard input, then files the parsed output
 * lines by id in one shared map. The runs must keep their order, because a later process works on
 * what an earlier one left on disk. The checks come last and read the collected answers.
 */
#include "common/json_full.h"
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using qf::Json;

namespace {

class ProjectsHeadless : public qf::test::IsolatedTest { };

} // namespace

// The headless driver is how scripts meet these commands: one process, requests in order, the two
// asynchronous ones included.
TEST_F(ProjectsHeadless, AWorkspaceLifeThroughTheDriver)
{
    auto member = root() / "data" / "Alpha";
    fs::create_directories(member);
    std::map<std::string, Json> answers;
    // The driver does not wait for an asynchronous answer before the next line, so each run ends first.
    auto drive = [&](std::vector<std::tuple<char const*, char const*, Json>> const& requests) {
        std::string input;
        for (auto const& [id, cmd, args] : requests)
            input += qf::dump_compact(Json { { "cmd", cmd }, { "args", args }, { "id", id } }) + "\n";
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), "--lines" };
        qf::process::RunOptions run;
        run.input = input;
        run.timeout = std::chrono::seconds(120);
        auto out = qf::process::run(options, run);
        ASSERT_TRUE(out);
        std::istringstream lines(out->out);
        for (std::string line; std::getline(lines, line);) {
            auto value = qf::parse_json(line);
            ASSERT_TRUE(value) << line;
            // Output lines without an id answer no request, so they are parsed but not kept.
            if (value->contains("id"))
                answers[(*value)["id"].get<std::string>()] = *value;
        }
    };
    drive({ { "create", "projects_workspace_create", { { "displayName", "Demo" } } },
        { "promote", "projects_workspace_promote_from_work_group",
            { { "workGroupId", "default-work-group" } } } });
    drive({ { "add", "projects_workspace_member_add",
        { { "slug", "Demo" }, { "targetPath", member.string() } } } });
    // The listing goes first, as the workspace is gone after the delete.
    drive({ { "list", "projects_workspace_member_list", { { "slug", "Demo" } } },
        { "delete", "projects_workspace_delete", { { "slug", "Demo" } } } });
    // Five distinct ids were sent. The count must be checked before the lookups below, since
    // operator[] would add an empty entry for an absent id.
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers["create"]["ok"]["project"]["slug"], "Demo");
    EXPECT_EQ(answers["promote"]["err"], "PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN");
    EXPECT_EQ(answers["add"]["ok"]["targetPath"], member.string());
    EXPECT_EQ(answers["list"]["ok"].size(), 1u);
    EXPECT_EQ(answers["delete"]["ok"]["deletedSlug"], "Demo");
    // The member is a folder outside the workspace, so deleting the workspace must leave it in
    // place.
    EXPECT_TRUE(fs::is_directory(member));
}
