/*
 * Drives the favorites store through its commands and through the direct hand-off functions, then
 * compares both the answers and the bytes of favorites.json. Paths are read back from disk, so a
 * test sees what was persisted and not just what was reported. Steps inside a test build on the
 * file left by the steps before them, so their order matters. The last test lets three processes
 * work on one store at once and checks that the result is exactly the union of their additions.
 */
#include "command_call.h"
#include "common/process.h"
#include "favorites/favorites_store.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

namespace {

using qf::Json;
using qf::test::call_text;
namespace fs = std::filesystem;

class Favorites : public qf::test::IsolatedTest {
protected:
    fs::path store() const { return config_dir() / "favorites.json"; }
    // A refused call is recorded as a non-fatal failure and yields a null Json, so the answer is
    // dereferenced only when there is one.
    Json toggle(std::string const& path, bool is_dir = true)
    {
        auto answer = qf::test::call("favorites_toggle", Json { { "path", path }, { "isDir", is_dir } });
        EXPECT_TRUE(answer) << answer.error().message;
        return answer ? *answer : Json();
    }
    // Reads the file instead of asking favorites_get and keeps the file's order, so comparing the
    // vector also pins that new entries go to the end. The file must exist and parse.
    std::vector<std::string> stored_paths()
    {
        std::vector<std::string> out;
        auto document = qf::parse_json(qf::test::read_text(store())).value();
        for (auto const& item : document["favorites"])
            out.push_back(item["path"]);
        return out;
    }
};

TEST_F(Favorites, StartsEmptyAndWritesTheEmptyDocument)
{
    // The get comes first because it is what puts the file there: the next check expects an empty
    // document on disk after nothing but a read.
    EXPECT_EQ(call_text("favorites_get"), R"({"favorites":[]})");
    EXPECT_EQ(qf::test::read_text(store()), "{\n  \"favorites\": []\n}");
}

TEST_F(Favorites, TogglesByPathKeyAndWritesTheExactFile)
{
    // Outer blanks are trimmed and the slashes of a drive path are turned, so " C:/Work/Docs " is
    // stored as C:\Work\Docs. The POSIX path below keeps its slashes.
    auto added = toggle(" C:/Work/Docs ");
    EXPECT_EQ(added["added"], true);
    EXPECT_EQ(added["path"], "C:\\Work\\Docs");
    auto added_at = added["document"]["favorites"][0]["addedAt"].get<std::uint64_t>();
    // The floor tells milliseconds from seconds: a count of seconds since 1970 would be about a
    // thousand times smaller and fail here.
    EXPECT_GT(added_at, 1700000000000u);
    EXPECT_EQ(toggle("/home/ann/Notes.md", false)["path"], "/home/ann/Notes.md");
    // Both times come from the running clock, so they are taken from the results and spliced into
    // the expected text. All the rest, including key order and indentation, is compared byte for
    // byte.
    auto at = std::to_string(added_at);
    auto second_at = std::to_string(
        qf::parse_json(qf::test::read_text(store())).value()["favorites"][1]["addedAt"].get<std::uint64_t>());
    EXPECT_EQ(qf::test::read_text(store()),
        "{\n  \"favorites\": [\n    {\n      \"path\": \"C:\\\\Work\\\\Docs\",\n      \"addedAt\": " + at
            + ",\n      \"isDir\": true\n    },\n    {\n      \"path\": \"/home/ann/Notes.md\",\n"
              "      \"addedAt\": "
            + second_at + ",\n      \"isDir\": false\n    }\n  ]\n}");

    // Drive paths match whatever their ASCII case or slash direction, while a POSIX path differing
    // only in "N" and "n" is another path.
    EXPECT_EQ(call_text("favorites_contains", Json { { "path", "C:/WORK/docs" } }), "true");
    EXPECT_EQ(call_text("favorites_contains", Json { { "path", "/home/ann/notes.md" } }), "false");
    // This spelling removes the entry stored as C:\Work\Docs. The answer repeats the path of this
    // call, not the stored spelling.
    auto removed = toggle("c:\\work\\docs");
    EXPECT_EQ(removed["added"], false);
    EXPECT_EQ(removed["path"], "c:\\work\\docs");
    EXPECT_EQ(stored_paths(), (std::vector<std::string> { "/home/ann/Notes.md" }));

    // No trailing-separator folding, and non-ASCII letters compare exactly.
    toggle("C:\\Work");
    toggle("C:\\Work\\");
    // These two paths differ only in the case of one non-ASCII letter. If it were folded, the
    // second toggle would remove the first entry and the list below would be two short.
    toggle("C:\\\xC3\x84");
    toggle("C:\\\xC3\xA4");
    toggle("/home/Ann/");
    toggle("/home/ann/");
    EXPECT_EQ(stored_paths(),
        (std::vector<std::string> { "/home/ann/Notes.md", "C:\\Work", "C:\\Work\\", "C:\\\xC3\x84",
            "C:\\\xC3\xA4", "/home/Ann/", "/home/ann/" }));

    // Snapshot for the two refused calls that follow: neither a blank path nor an absent isDir may
    // touch the file.
    auto before = qf::test::read_text(store());
    EXPECT_EQ(
        call_text("favorites_toggle", Json { { "path", "   " }, { "isDir", true } }), "ERR: Path is empty");
    EXPECT_EQ(call_text("favorites_toggle", Json { { "path", "C:\\x" } }),
        "ERR: invalid args `isDir` for command `favorites_toggle`: command favorites_toggle missing required "
        "key "
        "isDir");
    EXPECT_EQ(qf::test::read_text(store()), before);
}

TEST_F(Favorites, DamagedOrUnreadableFileFailsEveryCommandAndStaysAsItWas)
{
    struct Case {
        char const* content;
        char const* error;
    };
    // Each position points at the character where parsing gave up. In the duplicate case, column
    // 27 is the closing quote of the second "favorites"; for -5, column 38 is the digit; for the
    // trailing text, column 18 is the second "[".
    Case const cases[] = {
        { "{\n  \"favorites\": [\n    {\"path\": \"C:\\\\a\", \"addedAt\": 1}\n  ]\n}",
            "Failed to parse favorites JSON: missing field `isDir` at line 3 column 35" },
        { "", "Failed to parse favorites JSON: EOF while parsing a value at line 1 column 0" },
        { R"({"favorites":[],"favorites":[]})",
            "Failed to parse favorites JSON: duplicate field `favorites` at line 1 column 27" },
        { R"({"favorites":[{"path":"a","addedAt":-5,"isDir":true}]})",
            "Failed to parse favorites JSON: invalid value: integer `-5`, expected u64 at line 1 column 38" },
        { R"({"favorites":[]} [])",
            "Failed to parse favorites JSON: trailing characters at line 1 column 18" },
    };
    for (auto const& c : cases) {
        // Each case starts from freshly written content, and all three commands must give the same
        // error. The byte comparison at the end shows that toggle did not replace the damaged file
        // with a new document.
        qf::test::write_text(store(), c.content);
        std::string const expected = std::string("ERR: ") + c.error;
        EXPECT_EQ(call_text("favorites_get"), expected);
        EXPECT_EQ(call_text("favorites_toggle", Json { { "path", "C:\\b" }, { "isDir", true } }), expected);
        EXPECT_EQ(call_text("favorites_contains", Json { { "path", "C:\\a" } }), expected);
        EXPECT_EQ(qf::test::read_text(store()), c.content);
    }
    // A directory in the file's place makes the read itself fail before any parsing, hence the
    // other message prefix.
    fs::remove(store());
    fs::create_directories(store());
    EXPECT_EQ(call_text("favorites_get"), "ERR: Failed to read favorites: Is a directory (os error 21)");
}

TEST_F(Favorites, HandoffAddsOnceWithTheStoredFormAndReports)
{
    using qf::favorites::add_favorite_from_handoff;
    using qf::favorites::handoff_report;
    auto folder = root() / "Real Folder";
    fs::create_directories(folder);
    fs::create_symlink(folder, root() / "link");

    auto first = add_favorite_from_handoff("C:/Data/ ");
    EXPECT_EQ(handoff_report("C:/Data/ ", first), "QFD favorites shell verb: added (C:/Data/ )");
    auto again = add_favorite_from_handoff("c:\\data\\");
    EXPECT_EQ(handoff_report("c:\\data\\", again), "QFD favorites shell verb: already present (c:\\data\\)");
    // The blank added at the end is trimmed, but the one inside "Real Folder" has to survive.
    ASSERT_TRUE(add_favorite_from_handoff(folder.string() + " "));
    ASSERT_TRUE(add_favorite_from_handoff((root() / "link").string()));
    auto document = qf::parse_json(qf::test::read_text(store())).value()["favorites"];
    // Four hand-offs leave three entries, because the second matched the first.
    ASSERT_EQ(document.size(), 3u);
    EXPECT_EQ(document[0]["path"], "C:\\Data\\");
    EXPECT_EQ(document[0]["isDir"], false);
    EXPECT_EQ(document[1]["path"], folder.string());
    EXPECT_EQ(document[1]["isDir"], true);
    EXPECT_EQ(document[2]["isDir"], false); // a link to a folder is not taken for a folder

    EXPECT_EQ(handoff_report(" ", add_favorite_from_handoff(" ")),
        "QFD favorites shell verb failed: Path is empty");
    // An unclosed brace makes the store unparsable; the hand-off must report that and leave the
    // single byte in place.
    qf::test::write_text(store(), "{");
    EXPECT_EQ(handoff_report("C:\\x", add_favorite_from_handoff("C:\\x")),
        "QFD favorites shell verb failed: Failed to parse favorites JSON: EOF while parsing an object at "
        "line 1 "
        "column 1");
    EXPECT_EQ(qf::test::read_text(store()), "{");
}

// Two windows' drivers toggling and a hand-off process adding, all at once: the store's lock spans each
// read–change–write across processes, so no favorite is lost.
TEST_F(Favorites, ConcurrentProcessesLoseNoFavorite)
{
    constexpr int PER_PROCESS = 40;
    std::vector<std::unique_ptr<qf::process::Child>> children;
    std::set<std::string> expected;
    for (char const* who : { "a", "b" }) {
        std::string input;
        for (int i = 0; i < PER_PROCESS; ++i) {
            auto path = std::string("/fav/") + who + "/" + std::to_string(i);
            expected.insert(path);
            // The driver takes one JSON command per line, so the newline ends each request.
            input += qf::dump_compact(Json {
                         { "cmd", "favorites_toggle" }, { "args", { { "path", path }, { "isDir", true } } } })
                + "\n";
        }
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), "--lines" };
        options.in = qf::process::Stdio::Pipe;
        auto child = qf::process::Child::spawn(options);
        ASSERT_TRUE(child) << child.error().message;
        // The whole input fits in the pipe; closing it ends the driver once every line is answered.
        ASSERT_EQ(::write(child->stdin_pipe().get(), input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
        child->stdin_pipe().reset();
        // The child is kept without waiting for it, so both drivers can still be running when the
        // hand-off process starts.
        children.push_back(std::make_unique<qf::process::Child>(std::move(child).value()));
    }
    qf::process::SpawnOptions handoff;
    handoff.argv = { (qf::test::build_bin_dir() / "qf-favorites-handoff").string() };
    for (int i = 0; i < PER_PROCESS; ++i) {
        auto path = "/fav/handoff/" + std::to_string(i);
        expected.insert(path);
        handoff.argv.push_back(path);
    }
    qf::process::RunOptions run;
    // Bounds the hand-off run, so a lock that is never released ends in a failure instead of a
    // hang.
    run.timeout = std::chrono::seconds(120);
    auto handed = qf::process::run(handoff, run);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->status.code, 0) << handed->err;
    // Both drivers must have ended before the file is read, or entries still on their way would
    // count as lost.
    for (auto& child : children) {
        auto status = child->wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0);
    }
    auto paths = stored_paths();
    // The set ignores how the processes interleaved; the size check then catches duplicates that a
    // set would hide. Three times 40 paths make 120.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
    EXPECT_EQ(paths.size(), expected.size());
}

} // namespace
