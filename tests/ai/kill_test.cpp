#include "ai/skill_deploy.h"
#include "ai_test_env.h"
#include "kill_round.h"

#include <gtest/gtest.h>

namespace qf::test {
namespace {

namespace fs = std::filesystem;

// Copy-mode deploys and undeploys of a skill of many files, each killed at another point.
class SkillKills : public AiTest {
protected:
    static constexpr size_t FILES = 800; // besides SKILL.md
    fs::path agent_dir() const { return root() / ".cursor" / "skills"; }
    fs::path deployed() const { return agent_dir() / "big"; }

    void SetUp() override
    {
        AiTest::SetUp();
        auto skill = config_dir() / ".agents" / "skills" / "big";
        write_text(skill / "SKILL.md", "# big");
        for (size_t i = 0; i < FILES; ++i)
            write_text(skill / ("part" + std::to_string(i % 10)) / ("f" + std::to_string(i) + ".md"),
                std::string(256, 'x'));
        ASSERT_TRUE(
            run_headless("ai_agent_targets_set_enabled", { { "id", "cursor" }, { "enabled", true } }));
        ASSERT_TRUE(run_headless("ai_skill_deploy_mode_set", { { "mode", "copy" } }));
        fs::create_directories(agent_dir());
    }
};

TEST_F(SkillKills, AKilledDeployOrUndeployLeavesAWholeMarkedCopyOrNoneAndNoWorkingName)
{
    constexpr int ROUNDS = 24;
    int killed = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        // Deploys onto nothing and over an earlier copy, and undeploys.
        int kind = round % 3;
        if (kind == 0)
            fs::remove_all(deployed());
        else
            ASSERT_TRUE(run_headless("ai_skills_deploy", { { "skillName", "big" } }));
        auto before = count_files(agent_dir());
        size_t step = FILES * (1 + round / 3 % 8) / 9;
        std::function<bool()> moment = kind == 2
            ? std::function<bool()>([&] { return count_files(agent_dir()) + step <= before; })
            : std::function<bool()>([&] { return count_files(agent_dir()) >= before + step; });
        auto outcome = run_and_kill_when(
            kind == 2 ? "ai_skills_undeploy" : "ai_skills_deploy", { { "skillName", "big" } }, moment);
        killed += outcome == KillOutcome::Killed;

        // The next start: what is under the skill's name is a whole copy with its marker, or nothing.
        ASSERT_TRUE(run_headless("ai_skills_library_get"));
        if (fs::exists(deployed())) {
            EXPECT_TRUE(fs::is_regular_file(deployed() / ai::DEPLOY_MARKER_FILE)) << "round " << round;
            EXPECT_EQ(count_files(deployed()), FILES + 2) << "round " << round;
        }
        EXPECT_EQ(dot_names(agent_dir()), std::vector<std::string> {}) << "round " << round;
        // Whatever was left, the user can deploy and remove the skill again.
        auto again = run_headless("ai_skills_deploy", { { "skillName", "big" } });
        ASSERT_TRUE(again) << again.error().message;
        for (auto const& skipped : (*again)["skipped"])
            EXPECT_FALSE(skipped.get<std::string>().starts_with("cursor"))
                << "round " << round << ": " << skipped;
        EXPECT_EQ(count_files(deployed()), FILES + 2) << "round " << round;
    }
    EXPECT_GT(killed, ROUNDS / 2);
    auto removed = run_headless("ai_skills_undeploy", { { "skillName", "big" } });
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_FALSE(fs::exists(deployed()));
}

} // namespace
} // namespace qf::test
