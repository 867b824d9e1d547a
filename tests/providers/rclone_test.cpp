// The rclone backend: its parsing on canned outputs, the process runner on small scripts, and listing,
// stat, resolve and download through Debian's rclone on a local fixture tree.

#include "common/text.h"
#include "fakes.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace qf::providers {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The result is unwrapped unchecked, so the text must parse; an address that is itself expected to
// fail cannot go through this helper.
ProviderUri uri(std::string const& text) { return parse_provider_uri(text).value(); }

// The body becomes a shell program that stands in for rclone, and the path is returned so it can
// be handed to a runner or compared with a lookup result. The single quotes and escapes in the
// body are read by /bin/sh, not by C++.
fs::path script(fs::path const& folder, std::string const& name, std::string const& body)
{
    auto path = folder / name;
    qf::test::write_text(path, "#!/bin/sh\n" + body + "\n");
    // Replaces the mode with 0700. Without the execute bit the file could neither be found as a
    // program nor be started.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Gives a lookup over a fixed table, so a test decides which variables exist without touching the
// real environment. An absent name yields nullopt while a blank value is passed on as it is, and
// the executable lookup treats those two differently.
EnvLookup env_of(std::map<std::string, std::string> vars)
{
    // The map is captured by copy, because the returned function outlives the argument.
    return [vars](std::string const& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
}

} // namespace

TEST(RcloneParsing, RemoteNamesAreTrimmedLinesWithoutTheirColons)
{
    // "gdrive:\r" loses its carriage return before its colon, the blank lines give no name, and
    // "a::" loses both colons to become "a".
    EXPECT_EQ(parse_remote_names("gdrive:\r\n  nas:  \n\n\na::\n"),
        (std::vector<std::string> { "gdrive", "nas", "a" }));
}

// Feeds fixed lsjson output through the real parser. Eight array elements go in and four entries
// come out, after which broken replies are shown to become an error inside the listing rather than
// a failed call.
TEST(RcloneParsing, ListingRowsFollowTheirRules)
{
    auto runner = std::make_shared<test::FakeRunner>();
    RcloneProvider rclone(runner);
    // The first four elements have no usable name: it is missing, empty, a number, or the element
    // is not an object. They are dropped without spoiling the rows that follow.
    runner->canned["lsjson"] = { R"([{"Size":1},{"Name":""},{"Name":3},"x",
        {"Name":"neg","Size":-1},{"Name":"d","IsDir":true,"Size":40},{"Name":"f","Size":7,"IsDir":"yes"},
        {"Name":"frac","Size":1.5}])",
        "", 0 };
    // With or without the closing slash the remote's root is meant, so both forms must produce the
    // same "gdrive:" argument and the same entry addresses.
    for (auto location : { "zolt://rclone/gdrive", "zolt://rclone/gdrive/" }) {
        auto listing = rclone.list(uri(location)).value();
        // The whole argument list is compared, order included. Depth 1 keeps the listing to direct
        // children, and the time-outs with single tries bound how long an unreachable remote can
        // hold the caller.
        EXPECT_EQ(runner->calls.back(),
            (std::vector<std::string> { "lsjson", "--max-depth", "1", "--contimeout", "8s", "--timeout",
                "15s", "--retries", "1", "--low-level-retries", "1", "gdrive:" }));
        ASSERT_EQ(listing.entries.size(), 4u);
        EXPECT_EQ(listing.entries[0].uri, "zolt://rclone/gdrive/neg");
        // A size of -1 becomes 0, so the unsigned field never receives a wrapped huge number.
        EXPECT_EQ(listing.entries[0].size, 0u);
        EXPECT_TRUE(listing.entries[1].is_dir);
        // The reported 40 is ignored, since a folder's size is given as 0.
        EXPECT_EQ(listing.entries[1].size, 0u);
        // Only a JSON true makes a folder. The string "yes" does not, so this row is a file and
        // keeps its 7 bytes.
        EXPECT_TRUE(listing.entries[2].is_file);
        EXPECT_EQ(listing.entries[2].size, 7u);
        // 1.5 is not an integer, and it becomes 0 rather than being rounded.
        EXPECT_EQ(listing.entries[3].size, 0u);
        EXPECT_EQ(dump_compact(listing.entries[2].extra), R"({"virtual":true})");
    }
    // The query plays no part in the rclone call but stays in the address the listing reports.
    EXPECT_EQ(rclone.list(uri("zolt://rclone/gdrive?x=1")).value().uri, "zolt://rclone/gdrive?x=1");

    // One broken lsjson run per row. The fields stand in the order output, exit code, error text,
    // while the fake takes the error text before the code, so the loop reorders them.
    struct Case {
        char const* out;
        int code;
        char const* err;
        // Only the start is compared, because the rest of a JSON error is the parser's own
        // wording.
        char const* error_start;
    } const cases[] = {
        { "{}", 0, "", "rclone lsjson did not return an array" },
        { "", 0, "", "Invalid rclone lsjson: " },
        { "", 3, "  \n", "rclone lsjson failed" },
        { "", 3, " directory not found \n", "directory not found" },
    };
    for (auto const& c : cases) {
        // Exit code 0 leaves the output to be judged, so "{}" and "" fail as JSON. Exit code 3
        // takes the trimmed error text, and when that is blank, as with "  \n", a general message
        // is used.
        runner->canned["lsjson"] = { c.out, c.err, c.code };
        auto listing = rclone.list(uri("zolt://rclone/gdrive/x")).value();
        EXPECT_TRUE(listing.entries.empty());
        ASSERT_TRUE(listing.error);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(listing.error->rfind(c.error_start, 0), 0u) << *listing.error;
    }
    // A successful run that names no remote is still reported as an error in the listing, telling
    // the user to configure one.
    runner->canned["listremotes"] = { "\n", "", 0 };
    EXPECT_EQ(rclone.list(uri("zolt://rclone")).value().error,
        "尚未配置 rclone remote。请在终端运行 rclone config 添加后再试。");
    EXPECT_EQ(rclone.info().detail, "尚未配置 remote，可在终端运行 rclone config");
}

TEST(RcloneParsing, ResolveNamesTheFileSpec)
{
    // Nothing is canned: the expected results follow from the address alone.
    RcloneProvider rclone(std::make_shared<test::FakeRunner>());
    for (auto location : { "zolt://rclone", "zolt://rclone/gdrive", "zolt://rclone/gdrive/" })
        EXPECT_EQ(rclone.resolve(uri(location)).value().error, "rclone root has no file spec") << location;
    // The spec is the remote, a colon and the path. The space stays as it is, since the spec
    // travels as one argument and needs no quoting.
    auto file = rclone.resolve(uri("zolt://rclone/gdrive/a b.txt")).value();
    EXPECT_EQ(file.action, "download");
    EXPECT_EQ(dump_compact(file.action_args), R"({"rclone_spec":"gdrive:a b.txt"})");
}

// The remote name comes first in the argument given to rclone, so a name such as "-vv" would be
// read as an option. Listing, resolving and downloading must each refuse it beforehand.
TEST(RcloneParsing, RemoteNamesThatLookLikeOptionsNeverReachRclone)
{
    auto runner = std::make_shared<test::FakeRunner>();
    // A harmless reply is ready, so a listing that did reach the runner would succeed and the
    // missing error would expose it.
    runner->canned["lsjson"] = { "[]", "", 0 };
    runner->canned["listremotes"] = { "gdrive:\n", "", 0 };
    RcloneProvider rclone(runner);
    for (auto location :
        { "zolt://rclone/--config=/tmp/evil/x", "zolt://rclone/-vv", "zolt://rclone/-x/a.txt" }) {
        SCOPED_TRACE(location);
        auto listing = rclone.list(uri(location)).value();
        // With no error set, value_or gives an empty text in which nothing is found, so the check
        // fails cleanly instead of reading an empty optional.
        EXPECT_NE(listing.error.value_or("").find("begins with \"-\""), std::string::npos);
        EXPECT_TRUE(rclone.resolve(uri(location)).value().error);
        auto fetched = rclone.download(uri(location), qf::test::make_temp_dir("dl"));
        EXPECT_FALSE(fetched.ok);
    }
    // The first argument is the rclone command, so an lsjson or cat that slipped through would
    // show here.
    for (auto const& call : runner->calls)
        EXPECT_EQ(call.front(), "listremotes"); // only stat's look at the remote list ran
}

TEST(RcloneParsing, AFailedFetchLeavesNoPartialFile)
{
    auto runner = std::make_shared<test::FakeRunner>();
    // The file is looked at before it is fetched, and that reply is one object, not the array a
    // listing gives.
    runner->canned["lsjson"] = { R"({"Name":"a.txt","Size":9,"IsDir":false})", "", 0 };
    // Some content arrives before the exit code says the transfer failed, so having received bytes
    // must not count as success.
    runner->canned["cat"] = { "half of a", "connection lost", 1 };
    RcloneProvider rclone(runner);
    auto folder = qf::test::make_temp_dir("dl");
    auto fetched = rclone.download(uri("zolt://rclone/gdrive/a.txt"), folder);
    EXPECT_FALSE(fetched.ok);
    EXPECT_EQ(fetched.error, "connection lost");
    EXPECT_EQ(runner->calls.back().back(), "gdrive:a.txt");
    // An empty folder rules out leftovers under a temporary name as well as under the final one.
    EXPECT_TRUE(fs::is_empty(folder));
}

class RcloneRunnerTest : public qf::test::IsolatedTest { };

// Walks the lookup order: the first variable, then the second, then PATH. A configured value that
// leads nowhere is an error and does not fall through to PATH.
TEST_F(RcloneRunnerTest, LooksTheExecutableUpByItsRules)
{
    auto bin = root() / "bin";
    auto real = script(bin, "rclone", "exit 0");
    script(bin, "rclone-beta", "exit 0");
    // Lies outside the PATH set below, so it can be found only through its full path.
    auto other = script(root() / "elsewhere", "my-rclone", "exit 0");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string old_path = std::getenv("PATH");
    // PATH holds this one folder, so an rclone installed on the machine cannot be picked up by
    // mistake.
    setenv("PATH", bin.c_str(), 1);
    // The first variable is set but blank. That ends the search through the variables, so the
    // second one is not consulted and the answer is the rclone on PATH.
    EXPECT_EQ(resolve_rclone_exe(env_of({ { "ZOLT_RCLONE_EXE", "   " }, { "RCLONE_EXE", other.string() } }))
                  .value(),
        real);
    // Here the first variable is absent rather than blank, and so the second one counts.
    EXPECT_EQ(resolve_rclone_exe(env_of({ { "RCLONE_EXE", other.string() } })).value(), other);
    // A value without a slash is a program name and is searched for on PATH.
    EXPECT_EQ(
        resolve_rclone_exe(env_of({ { "ZOLT_RCLONE_EXE", "rclone-beta" } })).value(), bin / "rclone-beta");
    // The folder exists and even contains an rclone, yet a folder is not a program. The error
    // names the configured value, so the user can see which setting is wrong.
    auto folder = resolve_rclone_exe(env_of({ { "ZOLT_RCLONE_EXE", bin.string() } }));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message.rfind("未找到 rclone（已配置：" + bin.string() + "）", 0), 0u);
    setenv("PATH", (root() / "empty").c_str(), 1);
    auto missing = resolve_rclone_exe(env_of({}));
    // Restored before the assertions, since a fatal one would leave the test with PATH still
    // pointing at an empty place.
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message.rfind("未检测到 rclone。", 0), 0u);
    EXPECT_NE(missing.error().message.find("ZOLT_RCLONE_EXE"), std::string::npos);

    // A runner can be built from a failed lookup. It keeps the error and returns it from each run,
    // so a provider can exist on a machine without rclone.
    RcloneProcessRunner absent(std::move(missing));
    EXPECT_EQ(absent.run({ { "listremotes" }, 15s, {} }).error().message.rfind("未检测到 rclone。", 0), 0u);
}

TEST_F(RcloneRunnerTest, RunsWithoutPasswordPromptsOrInputAndKeepsBothOutputsWhole)
{
    // The script prints the password setting and its arguments, then runs cat, which ends at once
    // only if standard input is at its end. Next come a byte that is invalid UTF-8 and 3,000,000
    // bytes on each stream, far beyond a pipe's buffer, so a runner that did not drain both would
    // block.
    auto fake = script(root(), "rclone",
        "echo \"$RCLONE_ASK_PASSWORD:$1:$2\"; cat; printf '\\377\\n'; head -c 3000000 /dev/zero | tr '\\0' "
        "a; "
        "head -c 3000000 /dev/zero | tr '\\0' b >&2; exit 4");
    RcloneProcessRunner runner(fake);
    auto out = runner.run({ { "lsjson", "a b" }, 20s, {} }).value();
    // A nonzero exit is a completed run with a code, not an error of the runner.
    EXPECT_EQ(out.exit_code, 4);
    // Fifteen characters reach just past the space in "a b", which shows that the argument arrived
    // whole and was not split.
    EXPECT_EQ(out.stdout_text.substr(0, 15), "false:lsjson:a ");
    EXPECT_NE(out.stdout_text.find("\xEF\xBF\xBD\n"), std::string::npos); // invalid UTF-8 replaced
    // The first line has 17 bytes, and the invalid byte became a three-byte replacement before its
    // newline, so the total is 17 + 4 + 3,000,000.
    EXPECT_EQ(out.stdout_text.size(), std::string("false:lsjson:a b\n\xEF\xBF\xBD\n").size() + 3000000);
    EXPECT_EQ(out.stderr_text.size(), 3000000u);
}

TEST_F(RcloneRunnerTest, StopsAHangingProgramWithItsGroupAtTheTimeOut)
{
    auto pid_file = root() / "child.pid";
    // The shell starts a background sleep and waits for it, so stopping the shell alone would
    // leave the sleep running.
    auto fake = script(root(), "rclone", "sleep 300 & echo $! > '" + pid_file.string() + "'; wait");
    RcloneProcessRunner runner(fake);
    auto out = runner.run({ { "lsjson" }, 1s, {} });
    // A time-out has no exit code to report and therefore comes back as an error.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message,
        "rclone timed out after 1s (remote may be unreachable or waiting for credentials)");
    auto pid = std::stoi(qf::test::read_text(pid_file));
    // The grandchild went with the group (it may linger as a zombie of its reaper for a moment).
    bool gone = false;
    // Polls for at most 400 times 25 ms, which is 10 seconds, because the kernel may need a moment
    // to finish the process.
    for (int i = 0; i < 400 && !gone; ++i) {
        // The state letter follows the command name in parentheses, so ") Z" marks a zombie. An
        // empty text means the entry has gone from /proc.
        auto stat = qf::test::read_text("/proc/" + std::to_string(pid) + "/stat");
        gone = stat.empty() || stat.find(") Z") != std::string::npos;
        if (!gone)
            std::this_thread::sleep_for(25ms);
    }
    EXPECT_TRUE(gone);
}

TEST_F(RcloneRunnerTest, DoesNotWaitForADescendantThatKeepsThePipeOpen)
{
    // The descendant outlives the run's own time-out by far: a runner that waited for it would time out.
    auto pid_file = root() / "descendant.pid";
    // The background sleep inherits standard output, so the pipe does not reach its end when the
    // shell exits. The runner has to go by the exit of the program it started.
    auto fake
        = script(root(), "rclone", "sleep 600 & echo $! > '" + pid_file.string() + "'; echo done; exit 0");
    RcloneProcessRunner runner(fake);
    auto out = runner.run({ { "listremotes" }, 120s, {} });
    // Cleans up before the assertion, so a failure does not leave the sleep behind. The test for a
    // positive number matters because atoi gives 0 for an empty file, and kill with 0 would hit
    // the test's own process group.
    if (auto pid = std::atoi(qf::test::read_text(pid_file).c_str()); pid > 0)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->exit_code, 0);
    EXPECT_EQ(out->stdout_text, "done\n");
}

// Debian's rclone on a fixture tree: a `type = local` remote, and an alias remote rooted at the fixture.
class RcloneLocalRemote : public qf::test::IsolatedTest {
protected:
    // Builds the fixture and a private configuration, then connects the real provider to the real
    // program. rclone must be installed for these tests to pass.
    void SetUp() override
    {
        IsolatedTest::SetUp();
        fixture = root() / "fixture";
        qf::test::write_text(fixture / "a b.txt", "hello");
        qf::test::write_text(fixture / "ünïcode 文件.txt", "unicode");
        qf::test::write_text(fixture / "sub dir" / "inner.txt", "inner");
        auto config = root() / "rclone.conf";
        // The alias makes "fix" start at the fixture folder, so addresses stay short and do not
        // contain the temporary path.
        qf::test::write_text(
            config, "[disk]\ntype = local\n\n[fix]\ntype = alias\nremote = disk:" + fixture.string() + "\n");
        // The child process inherits this variable, which keeps the user's own remotes out of the
        // results.
        setenv("RCLONE_CONFIG", config.c_str(), 1);
        downloads = root() / "downloads";
        // Drops the harness's fake runner and service; these tests call the provider below
        // directly.
        h.runner.reset();
        h.service.reset();
        rclone = std::make_shared<RcloneProvider>(
            std::make_shared<RcloneProcessRunner>(resolve_rclone_exe(process_env())));
    }
    // The variable belongs to the whole process and would otherwise point later tests at this
    // test's configuration.
    void TearDown() override { unsetenv("RCLONE_CONFIG"); }
    // The downloads folder is only named here. A download creates it, or a test does so first when
    // it needs files in it.
    fs::path fixture, downloads;
    test::Harness h;
    std::shared_ptr<RcloneProvider> rclone;
};

TEST_F(RcloneLocalRemote, ListsStatsResolvesAndDownloadsThroughRclone)
{
    auto remotes = rclone->list(uri("zolt://rclone")).value();
    ASSERT_FALSE(remotes.error) << *remotes.error;
    ASSERT_EQ(remotes.entries.size(), 2u);
    EXPECT_EQ(remotes.entries[0].name, "disk");
    EXPECT_EQ(remotes.entries[1].uri, "zolt://rclone/fix");
    EXPECT_EQ(rclone->info().detail, "已配置 2 个 remote");

    auto listing = rclone->list(uri("zolt://rclone/fix")).value();
    ASSERT_FALSE(listing.error) << *listing.error;
    // Rows are looked up by name, so the test does not depend on the order in which rclone lists
    // them.
    std::map<std::string, ProviderEntry> rows;
    for (auto const& entry : listing.entries)
        rows[entry.name] = entry;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows["a b.txt"].size, 5u);
    EXPECT_EQ(rows["a b.txt"].uri, "zolt://rclone/fix/a b.txt");
    EXPECT_TRUE(rows["sub dir"].is_dir);
    // Size counts the content, "unicode", and not the bytes of the name.
    EXPECT_EQ(rows["ünïcode 文件.txt"].size, 7u);
    auto inner = rclone->list(uri("zolt://rclone/fix/sub dir")).value();
    ASSERT_EQ(inner.entries.size(), 1u);
    EXPECT_EQ(inner.entries[0].uri, "zolt://rclone/fix/sub dir/inner.txt");

    EXPECT_EQ(rclone->stat(uri("zolt://rclone/fix/ünïcode 文件.txt")).value().entry->size, 7u);
    // A path that does not exist is answered as a folder without an error, so a stat result alone
    // does not prove that something is there.
    auto missing = rclone->stat(uri("zolt://rclone/fix/missing.txt")).value();
    EXPECT_TRUE(missing.entry->is_dir);
    EXPECT_FALSE(missing.error);
    EXPECT_TRUE(rclone->stat(uri("zolt://rclone/fix")).value().entry->is_dir);

    auto fetched = rclone->download(uri("zolt://rclone/fix/ünïcode 文件.txt"), downloads);
    ASSERT_TRUE(fetched.ok) << fetched.error.value_or("");
    EXPECT_EQ(*fetched.local_path, (downloads / "ünïcode 文件.txt").string());
    EXPECT_EQ(qf::test::read_text(*fetched.local_path), "unicode");
    EXPECT_EQ(fetched.size, 7u);
    struct stat st { };
    ASSERT_EQ(::stat(downloads.c_str(), &st), 0);
    // The first download created the folder, and only its owner may enter it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RcloneLocalRemote, DownloadsNeverReplaceAFileAndLeaveNoPartialFile)
{
    fs::create_directories(downloads);
    // Occupies the target name with different content, so an overwrite would be noticed.
    qf::test::write_text(downloads / "a b.txt", "mine");
    auto first = rclone->download(uri("zolt://rclone/fix/a b.txt"), downloads);
    ASSERT_TRUE(first.ok) << first.error.value_or("");
    // The number goes before the extension, which keeps the file type recognizable.
    EXPECT_EQ(*first.local_path, (downloads / "a b (2).txt").string());
    EXPECT_EQ(qf::test::read_text(downloads / "a b.txt"), "mine");
    auto second = rclone->download(uri("zolt://rclone/fix/a b.txt"), downloads);
    // Both the plain name and "(2)" are taken by now, so counting moves on to 3.
    EXPECT_EQ(*second.local_path, (downloads / "a b (3).txt").string());

    // A folder, a missing file and a failing read leave nothing behind.
    for (auto location :
        { "zolt://rclone/fix/sub dir", "zolt://rclone/fix/gone.txt", "zolt://rclone/nosuch/a.txt" }) {
        auto failed = rclone->download(uri(location), downloads);
        EXPECT_FALSE(failed.ok) << location;
        EXPECT_TRUE(failed.error) << location;
    }
    // The exact set of names is compared, so leftovers under any name would be caught.
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(downloads))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> { "a b.txt", "a b (2).txt", "a b (3).txt" }));
}

// A file of the longest name is downloaded again and again: each clash name keeps the extension and a
// whole-character start of the stem, and fits.
TEST_F(RcloneLocalRemote, DownloadsOfTheLongestNamesGetClashNamesThatFit)
{
    // 83 characters of three bytes make 249 bytes, or 253 with the extension. Linux file systems
    // commonly limit a name to 255 bytes, so the name fits but its numbered form, at 257, does
    // not.
    std::string wide;
    for (int i = 0; i < 83; ++i)
        wide += "\xE6\x96\x87";
    // The first stem has 250 one-byte characters. With " (2).txt" taking 8 bytes, at most 247
    // remain for the stem; in the wide one that is 82 whole characters, 246 bytes, since a cut at
    // 247 would split the next.
    for (auto const& stem : { std::string(250, 'r'), wide }) {
        auto name = stem + ".txt";
        SCOPED_TRACE(name.size());
        qf::test::write_text(fixture / "long" / name, "long");
        for (auto const& mark : { ".txt", " (2).txt", " (3).txt" }) {
            auto fetched = rclone->download(uri("zolt://rclone/fix/long/" + name), downloads);
            ASSERT_TRUE(fetched.ok) << fetched.error.value_or("");
            auto got = fs::path(*fetched.local_path).filename().string();
            EXPECT_TRUE(got.ends_with(mark)) << got;
            EXPECT_LE(got.size(), 255u);
            EXPECT_TRUE(qf::is_valid_utf8(got));
            // What precedes the mark must be an unchanged beginning of the stem, so shortening may
            // only drop characters from its end.
            EXPECT_TRUE(stem.starts_with(got.substr(0, got.size() - std::string_view(mark).size())));
            EXPECT_EQ(qf::test::read_text(*fetched.local_path), "long");
        }
    }
    // Nothing but the downloads is left in the folder.
    size_t count = 0;
    for ([[maybe_unused]] auto const& entry : fs::directory_iterator(downloads))
        ++count;
    // Two stems with three downloads each.
    EXPECT_EQ(count, 6u);
}

// A download that cannot start says why in rclone's own words, as the listing of the same place does.
TEST_F(RcloneLocalRemote, DownloadErrorsAreRclonesOwn)
{
    auto config = root() / "rclone.conf";
    // Each rclone process reads the configuration when it starts, so a remote added after SetUp is
    // seen. Port 1 on the local machine needs no server, and the login is expected to fail.
    qf::test::write_text(config,
        qf::test::read_text(config) + "\n[ssh]\ntype = sftp\nhost = 127.0.0.1\nport = 1\nuser = nobody\n");
    struct Case {
        char const* location;
        char const* said; // a piece of rclone's message
    } const cases[] = {
        { "zolt://rclone/fix/gone.txt", "not found" },
        { "zolt://rclone/nosuch/a.txt", "didn't find section in config file" },
        // A server that cannot be logged in to.
        { "zolt://rclone/ssh/a.txt", "Failed to create file system for \"ssh:a.txt\"" },
        { "zolt://rclone/fix/sub dir", "Only files can be downloaded: zolt://rclone/fix/sub dir" },
    };
    for (auto const& c : cases) {
        auto failed = rclone->download(uri(c.location), downloads);
        EXPECT_FALSE(failed.ok) << c.location;
        // A piece is searched for, since rclone puts its own text around the message.
        EXPECT_NE(failed.error.value_or("").find(c.said), std::string::npos)
            << c.location << ": " << failed.error.value_or("");
    }
    auto listed = rclone->list(uri("zolt://rclone/nosuch/a.txt")).value();
    auto fetched = rclone->download(uri("zolt://rclone/nosuch/a.txt"), downloads);
    ASSERT_TRUE(listed.error);
    EXPECT_NE(fetched.error.value_or("").find("Failed to create file system for \"nosuch:a.txt\""),
        std::string::npos)
        << *listed.error;

    // Without rclone the download answers what the lookup found, like the listing.
    RcloneProvider missing(std::make_shared<RcloneProcessRunner>(
        resolve_rclone_exe(env_of({ { "ZOLT_RCLONE_EXE", (root() / "no-rclone").string() } }))));
    auto none = missing.download(uri("zolt://rclone/fix/a b.txt"), downloads);
    EXPECT_FALSE(none.ok);
    // The paths differ but the message must be equal, because both come from the one failed
    // lookup.
    EXPECT_EQ(none.error, missing.list(uri("zolt://rclone/fix")).value().error);
    EXPECT_NE(none.error.value_or("").find("no-rclone"), std::string::npos) << none.error.value_or("");
    // The folder may be absent or empty; either way no file was produced.
    EXPECT_FALSE(fs::exists(downloads) && !fs::is_empty(downloads));
}

// Every name rclone lists can be opened through its location: names with "?", "%" or white space at the end
// are escaped in it and reach rclone as they are.
TEST_F(RcloneLocalRemote, EveryListedNameCanBeListedAndDownloaded)
{
    // Covers a question mark, a percent sign, a leading space, and a trailing space both plain and
    // as the three-byte ideographic one. Unescaped in an address, these could start a query, be
    // decoded or be trimmed away.
    std::string const names[]
        = { "a?b.txt", "trail ", "100%25.txt", "wide\xE3\x80\x80", " lead.txt", "q?&=x" };
    for (auto const& name : names)
        qf::test::write_text(fixture / "odd" / name, "content of " + name);
    qf::test::write_text(fixture / "odd" / "dir? " / "inner.txt", "inner");
    auto listing = rclone->list(uri("zolt://rclone/fix/odd")).value();
    ASSERT_FALSE(listing.error) << *listing.error;
    // One more than the files, for the folder "dir? ".
    ASSERT_EQ(listing.entries.size(), std::size(names) + 1);
    for (auto const& entry : listing.entries) {
        SCOPED_TRACE(entry.name);
        auto location = uri(entry.uri);
        // Parsing and formatting must give back the same text, or an address would change each
        // time it passes through the program.
        EXPECT_EQ(format_provider_uri(location), entry.uri);
        // A question mark in a name must stay in the path and not begin a query.
        EXPECT_EQ(location.query.size(), 0u);
        auto stat = rclone->stat(location).value();
        ASSERT_TRUE(stat.entry);
        EXPECT_EQ(stat.entry->name, entry.name);
        EXPECT_EQ(stat.entry->is_dir, entry.is_dir);
        if (entry.is_dir) {
            auto inner = rclone->list(location).value();
            ASSERT_FALSE(inner.error) << *inner.error;
            ASSERT_EQ(inner.entries.size(), 1u);
            auto fetched = rclone->download(uri(inner.entries[0].uri), downloads);
            ASSERT_TRUE(fetched.ok) << fetched.error.value_or("");
            EXPECT_EQ(qf::test::read_text(*fetched.local_path), "inner");
            continue;
        }
        auto fetched = rclone->download(location, downloads);
        ASSERT_TRUE(fetched.ok) << fetched.error.value_or("");
        // The saved file bears the real name, not its escaped form.
        EXPECT_EQ(fs::path(*fetched.local_path).filename().string(), entry.name);
        EXPECT_EQ(qf::test::read_text(*fetched.local_path), "content of " + entry.name);
    }
    // "?" becomes %3F, the inner space stays, the percent sign of "%20" becomes %25 and gives
    // "%2520", and only the space at the end is written as %20.
    EXPECT_EQ(rclone_uri_name("a?b %20 "), "a%3Fb %2520%20");
}

} // namespace qf::providers
