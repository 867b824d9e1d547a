/*
 * Checks how the AI config is loaded from, changed in and saved to its JSON file in the config
 * folder. The tests write the file by hand or let the first load create it, then call load, change
 * or save and compare the bytes on disk. They hold the store to a few promises: an unchanged
 * document is not rewritten, damaged text is kept aside, a failed call leaves the old file in
 * place, and parallel changes all arrive. Leftover files are checked by listing the folder.
 */
#include "ai/store.h"
#include "ai_test_env.h"
#include "common/json_full.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

class AiStoreTest : public test::AiTest {
protected:
    fs::path file() const { return config_dir() / "ai-config.json"; }
    std::vector<std::string> folder_names() const
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(config_dir()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted to make results
        // repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Everything beside the document and its lock: backups, staging or parked leftovers.
    std::vector<std::string> extra_files() const
    {
        std::vector<std::string> out;
        // The lock file stays beside the document after use, so it is not counted as a leftover.
        for (auto const& name : folder_names())
            if (name != "ai-config.json" && name != "ai-config.json.lock")
                out.push_back(name);
        return out;
    }
};

} // namespace

TEST_F(AiStoreTest, FirstStartWritesTheNormalisedDocumentAndLaterLoadsLeaveItAlone)
{
    auto loaded = load_ai_config(qf::test::ai_host(), config_dir());
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->agent_targets.size(), 58u);
    EXPECT_EQ(loaded->ai_providers.size(), 6u);
    auto text = test::read_text(file());
    // Pins the layout on disk: schemaVersion first, two spaces of indent and, by the next check,
    // no newline at the end.
    EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 4,\n  \"agentTargets\": [\n    {\n      \"id\""));
    EXPECT_NE(text.back(), '\n');
    struct stat before { };
    ASSERT_EQ(::stat(file().c_str(), &before), 0);

    auto again = load_ai_config(qf::test::ai_host(), config_dir());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *loaded);
    EXPECT_EQ(test::read_text(file()), text);

    // A tool installed since the last load turns its flag on, and that is written.
    fs::create_directories(root() / ".cursor" / "skills");
    auto after = load_ai_config(qf::test::ai_host(), config_dir());
    ASSERT_TRUE(after);
    // Loading can therefore write: it does so when looking for installed tools changes the
    // document, not just when the file is missing.
    EXPECT_NE(test::read_text(file()), text);
    EXPECT_NE(test::read_text(file()).find("\"discovered\": true"), std::string::npos);
    EXPECT_TRUE(extra_files().empty());
}

TEST_F(AiStoreTest, ByteOrderMarkAndBlankFiles)
{
    ASSERT_TRUE(load_ai_config(qf::test::ai_host(), config_dir()));
    auto text = test::read_text(file());
    // A byte order mark is skipped for parsing. Had the load saved the file again, the mark would
    // be gone, since a written document begins with "{".
    test::write_text(file(), "\xEF\xBB\xBF" + text);
    ASSERT_TRUE(load_ai_config(qf::test::ai_host(), config_dir()));
    EXPECT_EQ(test::read_text(file()), "\xEF\xBB\xBF" + text); // nothing changed, nothing written

    // A mark followed by white space alone counts as blank, so a fresh document takes its place.
    test::write_text(file(), "\xEF\xBB\xBF \n");
    ASSERT_TRUE(load_ai_config(qf::test::ai_host(), config_dir()));
    EXPECT_EQ(test::read_text(file()).substr(0, 1), "{");
    EXPECT_TRUE(extra_files().empty()); // blank is no damage: no backup
}

TEST_F(AiStoreTest, DamagedDocumentsAreKeptAsideEachUnderItsOwnName)
{
    test::write_text(file(), "{");
    testing::internal::CaptureStderr();
    auto loaded = load_ai_config(qf::test::ai_host(), config_dir());
    auto err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    // Damage does not fail the load: the caller gets a full default document, and the message on
    // stderr is the sign that something was lost.
    EXPECT_EQ(loaded->agent_targets.size(), 58u);
    EXPECT_NE(err.find("AIA-277: recovering corrupt AI config at " + file().string()
                  + ": Failed to parse AI config JSON: "),
        std::string::npos)
        << err;
    EXPECT_EQ(test::read_text(config_dir() / "ai-config.json.corrupt.bak"), "{");

    // The plain backup name is already taken by the first damaged text, so the second must get a
    // name of its own instead of overwriting it.
    test::write_text(file(), "[1,2");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load_ai_config(qf::test::ai_host(), config_dir()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::read_text(config_dir() / "ai-config.json.corrupt.bak"), "{");
    auto extras = extra_files();
    ASSERT_EQ(extras.size(), 2u);
    // The rest of the second name is not fixed, so it is found as the one that is not the plain
    // backup.
    auto second = extras[0] == "ai-config.json.corrupt.bak" ? extras[1] : extras[0];
    EXPECT_TRUE(second.starts_with("ai-config.json.corrupt-")) << second;
    EXPECT_EQ(test::read_text(config_dir() / second), "[1,2");
}

TEST_F(AiStoreTest, UnreadableFilesFailWithoutTouchingAnything)
{
    // A directory in the file's place makes reading fail for every user, root included, which
    // permission bits would not do.
    fs::create_directories(file());
    auto loaded = load_ai_config(qf::test::ai_host(), config_dir());
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.starts_with("Failed to read AI config: ")) << loaded.error().message;
    fs::remove(file());

    // The byte 0xff can never occur in UTF-8. This counts as a failed read, not as damage, so the
    // load returns an error and neither replaces the file nor makes a backup.
    test::write_text(file(), "{\"schemaVersion\":4,\"agentTargets\":[],\"skillsLibraryRoot\":\"\xff\"}");
    loaded = load_ai_config(qf::test::ai_host(), config_dir());
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.starts_with("Failed to read AI config: "));
    EXPECT_TRUE(extra_files().empty());
}

TEST_F(AiStoreTest, SavesKeepTheFileModeAndAFailedChangeSavesNothing)
{
    ASSERT_TRUE(load_ai_config(qf::test::ai_host(), config_dir()));
    ::chmod(file().c_str(), 0640);
    auto changed
        = change_ai_config(qf::test::ai_host(), config_dir(), [](AiConfigDocument& d) -> Result<void> {
              d.skills_library_root = "/lib";
              return {};
          });
    ASSERT_TRUE(changed);
    struct stat st { };
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // Saving goes through a staging file, so the old mode has to be carried over; otherwise the
    // new file would come with its own.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    auto text = test::read_text(file());
    auto refused
        = change_ai_config(qf::test::ai_host(), config_dir(), [](AiConfigDocument& d) -> Result<void> {
              // The document is changed before the error is returned, to show that the edit is
              // dropped and not merely never made.
              d.skills_library_root = "/other";
              return Error { "AI_AGENT_UNKNOWN" };
          });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "AI_AGENT_UNKNOWN");
    EXPECT_EQ(test::read_text(file()), text);

    // A folder that cannot take the staging file: the old document stays, nothing is left behind.
    ::chmod(config_dir().c_str(), 0500);
    // With mode 0500 the folder can be read but takes no new entries. The mode is put back before
    // the checks, as a failing ASSERT leaves the test at once and would keep the folder locked.
    auto failed = save_ai_config(config_dir(), *changed);
    ::chmod(config_dir().c_str(), 0700);
    // Root is not held back by the mode, so the save may succeed there. The text check below still
    // fits, because the document saved is the one already on disk.
    if (::geteuid() != 0) {
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().message.starts_with("Failed to write AI config staging file: "));
    }
    EXPECT_EQ(test::read_text(file()), text);
    EXPECT_TRUE(extra_files().empty());
}

TEST_F(AiStoreTest, ConcurrentChangesAreNeverLost)
{
    ASSERT_TRUE(load_ai_config(qf::test::ai_host(), config_dir()));
    constexpr int ROUNDS = 15;
    // Both threads read, change and write the same file. If the lock did not span all three steps,
    // one could save over an entry the other had just added.
    auto worker = [&](std::string prefix) {
        for (int i = 0; i < ROUNDS; ++i) {
            auto done = change_ai_config(
                qf::test::ai_host(), config_dir(), [&](AiConfigDocument& d) -> Result<void> {
                    // The prefix keeps the ids distinct, a0 to a14 and b0 to b14, so a full
                    // catalog holds 2 * 15 = 30 entries.
                    d.mcp_catalog.push_back({ prefix + std::to_string(i), "n", "{}", 1, 1 });
                    return {};
                });
            // ASSERT returns from the lambda only, so a failure ends this thread's loop while the
            // test goes on to join both threads.
            ASSERT_TRUE(done) << done.error().message;
        }
    };
    std::thread a(worker, "a"), b(worker, "b");
    a.join();
    b.join();
    auto loaded = load_ai_config(qf::test::ai_host(), config_dir());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->mcp_catalog.size(), 2u * ROUNDS);
    EXPECT_TRUE(extra_files().empty());
}

} // namespace qf::ai
