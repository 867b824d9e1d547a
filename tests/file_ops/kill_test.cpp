#include "common/process.h"
#include "kill_round.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace qf::test {
namespace {

namespace fs = std::filesystem;

class CopyKills : public IsolatedTest {
protected:
    void make_big_file(fs::path const& path, int mebibytes)
    {
        fs::create_directories(path.parent_path());
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string block(1 << 20, 'q');
        for (int i = 0; i < mebibytes; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        ::close(fd);
    }
    std::string trash_list()
    {
        process::SpawnOptions options;
        options.argv = { "trash-list" };
        process::RunOptions run;
        run.timeout = std::chrono::seconds(60);
        auto out = process::run(options, run);
        EXPECT_TRUE(out);
        return out ? out->out : std::string();
    }
};

// A copy killed while its staging file grows leaves that hidden file in the target folder; the next start
// clears it, though nothing is copied into that folder again.
TEST_F(CopyKills, TheNextStartClearsTheStagingFileOfAKilledCopy)
{
    auto source = root() / "source" / "big.bin";
    make_big_file(source, 256);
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

// A paste with Replace keeps the old entries it replaced aside until the run ends. Killed meanwhile, the next
// start hands such an entry to the trash under the path it had, where trash-cli lists it and an undo's
// restore brings it back; nothing of it is deleted.
TEST_F(CopyKills, TheNextStartPutsWhatAKilledPasteReplacedInTheTrash)
{
    auto source = root() / "source";
    make_big_file(source / "big.bin", 128);
    write_text(source / "note.txt", "new note");
    int killed = 0;
    for (int round = 0; round < 6 && killed == 0; ++round) {
        auto target = root() / ("target" + std::to_string(round));
        write_text(target / "note.txt", "old note");
        // The note is placed first; its old entry lies aside while the big file's bytes go.
        auto moment = [&] {
            std::error_code ec;
            for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code size_ec;
                if (it->path().filename().string().starts_with(".") && it->file_size(size_ec) >= (1u << 20))
                    return true;
            }
            return false;
        };
        auto outcome = run_and_kill_when("file_ops_copy",
            { { "sources", Json::array({ (source / "note.txt").string(), (source / "big.bin").string() }) },
                { "destDir", target.string() }, { "conflict", "replace" } },
            moment);
        if (outcome != KillOutcome::Killed)
            continue;
        ++killed;
        ASSERT_EQ(read_text(target / "note.txt"), "new note");
        ASSERT_TRUE(run_headless("platform_capabilities"));
        EXPECT_EQ(dot_names(target), std::vector<std::string> {});
        EXPECT_FALSE(fs::exists(target / "big.bin"));
        auto listed = trash_list();
        EXPECT_NE(listed.find((target / "note.txt").string()), std::string::npos) << listed;
        auto items = run_headless("file_ops_recycle_list");
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 1u) << items->dump();
        EXPECT_EQ((*items)[0]["originalPath"], (target / "note.txt").string());
        EXPECT_EQ(read_text((*items)[0]["recyclePath"].get<std::string>()), "old note");
        // The undo of the replace swaps it back.
        auto restored = run_headless("file_ops_restore",
            { { "paths", { (target / "note.txt").string() } }, { "conflict", "replace" } });
        ASSERT_TRUE(restored);
        EXPECT_EQ(read_text(target / "note.txt"), "old note");
    }
    EXPECT_GT(killed, 0);
}

} // namespace
} // namespace qf::test
