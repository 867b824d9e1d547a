/*
 * Exercises the start of a program, from parsing arguments to the lock and the socket that keep it
 * to one instance. Plain function tests come first, then real helper processes that report their
 * role and each request they hear on standard output. A later start with no reason of its own
 * sends a token and folders to the primary and exits; one with a favorite or the baseline switch
 * runs on as non-primary. The last tests talk to the socket directly and take away the place where
 * the lock would be made.
 */
#include "app/instance_channel.h"
#include "app/startup.h"
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace {

using qf::app::parse_command_line;
using Strings = std::vector<std::string>;

// The separate form takes the next argument as its value whatever it looks like, while an equals
// sign with nothing after it counts as absent. The first value wins: after "=/a", a separate "/b"
// ends up among the folders. An argument taken as the favorite can still act as a switch, as the
// row with --qfd-autostart shows.
TEST(StartupCommandLine, ReadsSwitchesAndTheFavoritePath)
{
    struct Case {
        Strings args;
        std::optional<std::string> favorite;
        bool autostart;
        bool perf;
        Strings folders;
    };
    Case const cases[] = {
        { { "q", "--qfd-add-favorite", "/work" }, "/work", false, false, {} },
        { { "q", "--qfd-add-favorite" }, std::nullopt, false, false, {} },
        { { "q", "--qfd-add-favorite=", "x", "--qfd-add-favorite=/d/x" }, "/d/x", false, false, { "x" } },
        { { "q", "--qfd-add-favorite", "" }, "", false, false, {} },
        { { "q", "--qfd-add-favorite", "--qfd-autostart" }, "--qfd-autostart", true, false, {} },
        { { "q", "--qfd-add-favorite=/a", "--qfd-add-favorite", "/b" }, "/a", false, false, { "/b" } },
        { { "q", "--QFD-AUTOSTART", "--qfd-perf-baseline" }, std::nullopt, false, true, {} },
        { { "--qfd-autostart" }, std::nullopt, true, false, {} }, // the program path counts too
        // Folders, as a launcher's "%F" or a person names them: every argument that is no option.
        { { "/usr/bin/quenfold", "/srv/a b", "--qfd-autostart", "rel/x", "", "-x", "/t/ " }, std::nullopt,
            true, false, { "/srv/a b", "rel/x", "/t/ " } },
        { { "q", "/one", "--qfd-add-favorite", "/fav", "/two" }, "/fav", false, false, { "/one", "/two" } },
    };
    for (auto const& c : cases) {
        auto line = parse_command_line(c.args);
        EXPECT_EQ(line.add_favorite, c.favorite) << c.args.size();
        EXPECT_EQ(line.autostart, c.autostart);
        EXPECT_EQ(line.perf_baseline_switch, c.perf);
        EXPECT_EQ(line.folders, c.folders) << c.args[1];
    }
}

// Relative names are joined to the given folder and normalised, so ./sub/../sub/. becomes base/sub
// without a trailing slash, while absolute names keep even theirs. An existing file gives its
// parent; a missing name is kept, since nothing tells that it is a file.
TEST(StartupCommandLine, FoldersToOpenAreAbsoluteAndFolders)
{
    auto cwd = qf::test::make_temp_dir("cwd") / "work";
    std::filesystem::create_directories(cwd / "sub");
    qf::test::write_text(cwd / "sub" / "notes.txt", "x");
    auto const base = cwd.string();
    struct Case {
        std::string named;
        std::string folder;
    };
    Case const cases[] = {
        { "/srv/a b/", "/srv/a b/" }, // absolute: byte for byte, even missing
        { "/srv/x\n y", "/srv/x\n y" },
        { "sub", base + "/sub" },
        { ".", base },
        { "./sub/../sub/.", base + "/sub" },
        { "sub/notes.txt", base + "/sub" }, // a file: the folder that holds it
        { base + "/sub/notes.txt", base + "/sub" },
        { "missing", base + "/missing" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(qf::app::open_folders_from({ c.named }, cwd), Strings { c.folder }) << c.named;
}

TEST(StartupCommandLine, PerfBaselineEnvironmentValues)
{
    for (char const* on : { "1", "true", "TRUE", "tRuE" })
        EXPECT_TRUE(qf::app::perf_baseline_env_enabled(on)) << on;
    // Blanks are not trimmed, so "true " is off, and a null pointer, which getenv gives for an
    // unset variable, is off too. Without the cast the list would have no single element type.
    for (char const* off : { "yes", "0", "true ", "", "\xFF", static_cast<char const*>(nullptr) })
        EXPECT_FALSE(qf::app::perf_baseline_env_enabled(off));
}

// Two real processes take the lock the way the desktop program does.
class SingleInstance : public qf::test::IsolatedTest {
protected:
    qf::process::SpawnOptions helper(Strings args)
    {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qf-test-helper").string(), "instance" };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        // A value in the tester's own environment must not turn the baseline on; here only the
        // arguments decide.
        options.env_unset = { "QFD_PERF_BASELINE" };
        return options;
    }
    // The child's next line, or "(none)" when none comes within the cap.
    std::string first_line(qf::process::Child& child)
    {
        std::string line;
        char c;
        // One deadline covers the whole line, so a child that trickles bytes cannot extend the
        // wait.
        auto deadline = std::chrono::steady_clock::now() + qf::test::WAIT_CAP;
        while (true) {
            pollfd in { child.stdout_pipe().get(), POLLIN, 0 };
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0)
                return "(none)";
            // Reading one byte at a time leaves everything after the newline in the pipe for the
            // next call. At end of output an unfinished line is returned.
            if (::read(child.stdout_pipe().get(), &c, 1) != 1)
                return line.empty() ? "(none)" : line;
            if (c == '\n')
                return line;
            line.push_back(c);
        }
    }
};

TEST_F(SingleInstance, ASecondStartExitsUnlessItHasAReason)
{
    auto options = helper({});
    // The open pipe keeps the first process running; it is closed near the end to let it finish.
    options.in = qf::process::Stdio::Pipe;
    options.out = qf::process::Stdio::Pipe;
    auto first = qf::process::Child::spawn(options);
    ASSERT_TRUE(first);
    // Reading this line also ensures that the first process is primary before another one starts.
    ASSERT_EQ(first_line(*first), "primary autostart=0 favorite=none");

    // A second start asks the first to bring its window forward, then ends as before.
    auto second_options = helper({});
    second_options.env_set = { { "DESKTOP_STARTUP_ID", "launcher-42_TIME123" } };
    auto second = qf::process::run(second_options);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->status.success());
    EXPECT_EQ(second->err, "Quenfold is already running (single-instance); exiting.\n");
    EXPECT_EQ(second->out, "");
    EXPECT_EQ(first_line(*first), "raise [launcher-42_TIME123]");

    // The folders a later start names go to the first, made absolute against the later start's folder.
    auto folders_options = helper({ "/srv/a b", "here", "--qfd-autostart" });
    folders_options.cwd = root();
    // Both token variables go, or a token from the tester's desktop would show between the
    // brackets.
    folders_options.env_unset.push_back("DESKTOP_STARTUP_ID");
    folders_options.env_unset.push_back("XDG_ACTIVATION_TOKEN");
    auto with_folders = qf::process::run(folders_options);
    ASSERT_TRUE(with_folders);
    EXPECT_TRUE(with_folders->status.success());
    EXPECT_EQ(with_folders->err, "Quenfold is already running (single-instance); exiting.\n");
    EXPECT_EQ(first_line(*first), "raise [] open [/srv/a b] open [" + (root() / "here").string() + "]");

    auto dangling_options = helper({ "--qfd-add-favorite" });
    dangling_options.env_unset.push_back("DESKTOP_STARTUP_ID");
    dangling_options.env_unset.push_back("XDG_ACTIVATION_TOKEN");
    auto dangling = qf::process::run(dangling_options);
    EXPECT_EQ(dangling->err, "Quenfold is already running (single-instance); exiting.\n");
    EXPECT_EQ(first_line(*first), "raise []");

    // Empty input means end of file at once, so a helper that stays running can still finish.
    qf::process::RunOptions quick;
    quick.input = std::string("");
    auto with_favorite = qf::process::run(helper({ "--qfd-add-favorite", "/work" }), quick);
    EXPECT_EQ(with_favorite->out, "non-primary autostart=0 favorite=[/work]\n");
    // An empty favorite is still a favorite: the start goes on and prints [], not none.
    auto with_empty = qf::process::run(helper({ "--qfd-add-favorite", "" }), quick);
    EXPECT_EQ(with_empty->out, "non-primary autostart=0 favorite=[]\n");
    auto baseline = qf::process::run(helper({ "--qfd-perf-baseline" }), quick);
    EXPECT_EQ(baseline->out,
        "[QFD_BASELINE] perf-baseline launch mode enabled\nnon-primary autostart=0 favorite=none\n");

    // Closing its input ends the first process. The wait must come before the checks below, which
    // need its socket and lock gone.
    first->stdin_pipe().reset();
    ASSERT_TRUE(first->wait());
    // The primary took its socket with it; the next primary listens afresh.
    EXPECT_FALSE(std::filesystem::exists(root() / "run" / "com.quenfold.app.single.sock"));
    // With the first gone, the next start is primary again.
    auto after = qf::process::run(helper({ "--qfd-autostart" }), quick);
    EXPECT_EQ(after->out, "primary autostart=1 favorite=none\n");
}

TEST_F(SingleInstance, TheChannelTakesOnlyWellFormedRequests)
{
    using namespace std::chrono_literals;
    auto socket = root() / "run" / "q.sock";
    // Nobody listening: the ask gives up within its cap.
    auto unheard = qf::app::ask_primary_to_raise(socket, {}, 200ms);
    ASSERT_FALSE(unheard);

    // A file an ended primary left behind is replaced.
    qf::test::write_text(socket, "stale");
    // The handler may run on another thread, so heard is touched only under this mutex. Both are
    // declared before the listener, which is therefore destroyed first, even when an ASSERT
    // returns early.
    std::mutex mutex;
    std::vector<std::string> heard;
    auto listener = qf::app::InstanceListener::start(socket, [&](qf::app::RaiseRequest const& request) {
        std::string seen = request.startup_token;
        for (auto const& folder : request.folders)
            seen += "|" + folder;
        std::scoped_lock lock(mutex);
        heard.push_back(seen);
    });
    ASSERT_TRUE(listener) << listener.error().message;
    struct stat st { };
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(qf::app::ask_primary_to_raise(socket, { "tok", {} }, qf::test::WAIT_CAP));
    // A token that is no short run of printable ASCII is not passed on.
    ASSERT_TRUE(qf::app::ask_primary_to_raise(socket, { "a b\n", {} }, qf::test::WAIT_CAP));
    // Folders go over byte for byte; a name the primary could not take is left out.
    Strings folders { "/srv/a b", "/x\ny\"z", "relative", "/\xff", std::string("/nul\0x", 6), "/ok" };
    // Three of the six names are dropped: the relative one, the one with byte 0xff and the one
    // whose explicit length 6 keeps its embedded NUL.
    ASSERT_TRUE(qf::app::ask_primary_to_raise(socket, { "t2", folders }, qf::test::WAIT_CAP));
    // Three over the cap: the sender shortens the list instead of failing.
    Strings many(qf::app::MAX_REQUEST_FOLDERS + 3, "/m");
    ASSERT_TRUE(qf::app::ask_primary_to_raise(socket, { "", many }, qf::test::WAIT_CAP));

    // Other requests get no answer and raise nothing.
    std::string too_many;
    for (size_t i = 0; i <= qf::app::MAX_REQUEST_FOLDERS; ++i)
        too_many += "open \"/m\"\n";
    // Raw text bypasses the sender's filtering, so the listener must refuse by itself: a blank
    // without a token, a token with a blank inside, a relative, unquoted or non-string folder, an
    // escaped NUL, or one folder over the cap. One bad open line spoils the whole request,
    // although a valid raise follows.
    for (std::string text : { std::string("raisex\n"), std::string("hello\n"), std::string("raise \n"),
             std::string("raise a b\n"), std::string("open \"rel\"\nraise\n"),
             std::string("open /a\nraise\n"), std::string("open \"/a\\u0000b\"\nraise\n"),
             std::string("open 5\nraise\n"), too_many + "raise\n" }) {
        qf::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(
            ::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        char reply[8];
        // recv gives 0 when the peer has closed the connection in order.
        EXPECT_EQ(::recv(fd.get(), reply, sizeof reply, 0), 0) << text; // closed without an answer
    }
    {
        std::scoped_lock lock(mutex);
        std::string kept_many;
        for (size_t i = 0; i < qf::app::MAX_REQUEST_FOLDERS; ++i)
            kept_many += "|/m";
        EXPECT_EQ(heard, (std::vector<std::string> { "tok", "", "t2|/srv/a b|/x\ny\"z|/ok", kept_many }));
    }
    listener->reset();
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(SingleInstance, ALockThatCannotBeTakenStartsAsPrimary)
{
    auto options = helper({});
    // A runtime folder that is a file: the lock cannot be created at all.
    qf::test::write_text(root() / "not-a-dir", "");
    // Both variables name a regular file, so no folder or lock file can be made beneath either.
    options.env_set = { { "XDG_RUNTIME_DIR", (root() / "not-a-dir").string() },
        { "XDG_CACHE_HOME", (root() / "not-a-dir").string() } };
    qf::process::RunOptions quick;
    quick.input = std::string("");
    auto out = qf::process::run(options, quick);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, "primary autostart=0 favorite=none\n");
    EXPECT_TRUE(out->err.starts_with("single-instance mutex failed (")) << out->err;
    EXPECT_TRUE(out->err.ends_with("); continuing\n"));
}

} // namespace
