#include "kill_round.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace qf::test {
namespace {

namespace fs = std::filesystem;

class CopyKills : public IsolatedTest { };

// A copy killed while its staging file grows leaves that hidden file in the target folder; the next start
// clears it, though nothing is copied into that folder again.
TEST_F(CopyKills, TheNextStartClearsTheStagingFileOfAKilledCopy)
{
    auto source = root() / "source" / "big.bin";
    fs::create_directories(source.parent_path());
    {
        int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string block(1 << 20, 'q');
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        ::close(fd);
    }
    int killed = 0;
    for (int round = 0; round < 6; ++round) {
        auto target = root() / ("target" + std::to_string(round));
        fs::create_directories(target);
        std::uintmax_t wanted = (1u << 20) * (1u + 40u * static_cast<unsigned>(round));
        auto moment = [&] {
            std::error_code ec;
            for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code size_ec;
                if (it->path().filename().string().starts_with(".") && it->file_size(size_ec) >= wanted)
                    return true;
            }
            return false;
        };
        auto outcome = run_and_kill_when("file_ops_copy",
            { { "sources", Json::array({ source.string() }) }, { "destDir", target.string() } }, moment);
        if (outcome != KillOutcome::Killed)
            continue;
        ++killed;
        EXPECT_FALSE(dot_names(target).empty()) << "round " << round;
        ASSERT_TRUE(run_headless("platform_capabilities"));
        EXPECT_EQ(dot_names(target), std::vector<std::string> {}) << "round " << round;
        EXPECT_FALSE(fs::exists(target / "big.bin"));
    }
    EXPECT_GT(killed, 0);
}

} // namespace
} // namespace qf::test
