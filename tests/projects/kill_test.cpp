/*
 * Kills workspace creation at chosen moments and checks that the next process sees either a whole
 * workspace or none. In each round a predicate watches the projects root for a new folder with
 * enough files, the creating process is killed when it holds, and a fresh listing is compared with
 * the folders on disk. The rounds share one root, so leftovers of an earlier round would also show
 * up later.
 */
#include "kill_round.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <set>

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// Errors end the walk instead of throwing, because the folder is read while another process
// changes it. A folder that cannot be opened gives an empty set.
std::set<std::string> names_in(fs::path const& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

class WorkspaceKills : public IsolatedTest { };

// Workspace creations killed as soon as their folder shows, or once it holds one, two or three files.
TEST_F(WorkspaceKills, AKilledCreationLeavesAWholeWorkspaceOrNoneAndNoFolderHoldingASlug)
{
    auto index = run_headless("projects_index_get");
    ASSERT_TRUE(index) << index.error().message;
    fs::path projects_root = (*index)["projectsRoot"].get<std::string>();
    fs::create_directories(projects_root);
    constexpr int ROUNDS = 40;
    int killed_midway = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        // Workspaces that survived earlier rounds are remembered, so that only a folder new in
        // this round can trigger the kill.
        auto before = names_in(projects_root);
        // Cycles through 0, 1, 2 and 3, ten rounds each. With 0 the mere appearance of the folder
        // is enough.
        size_t files = static_cast<size_t>(round % 4);
        bool seen = false;
        auto moment = [&] {
            for (auto const& name : names_in(projects_root))
                if (!before.contains(name) && count_files(projects_root / name) >= files)
                    return seen = true;
            return false;
        };
        auto outcome = run_and_kill_when(
            "projects_workspace_create", { { "displayName", "W" + std::to_string(round) } }, moment);
        // Counts only kills that came after the awaited state was seen. A creation that finished
        // first does not add to it.
        killed_midway += outcome == KillOutcome::Killed && seen;

        // The next start: every listed workspace is whole, and every folder of the root is listed.
        auto listed = run_headless("projects_workspace_list");
        ASSERT_TRUE(listed) << listed.error().message;
        std::set<std::string> folders;
        for (auto const& workspace : (*listed)["workspaces"]) {
            fs::path folder = workspace["path"].get<std::string>();
            folders.insert(folder.filename().string());
            for (auto const* part : { "project.json", "CONTEXT.md", "tasks.json", "members" })
                EXPECT_TRUE(fs::exists(folder / part))
                    << "round " << round << ": " << folder << " lacks " << part;
        }
        EXPECT_EQ(names_in(projects_root), folders) << "round " << round;
    }
    // If no kill ever landed midway, the rounds above would have tested nothing but ordinary
    // creations.
    EXPECT_GT(killed_midway, 0);
}

} // namespace
} // namespace qf::test
