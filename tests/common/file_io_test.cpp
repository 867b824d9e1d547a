#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_store.h"
#include "common/text.h"
#include "common/working_names.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qf::test::read_text;
using qf::test::write_text;

class FileIo : public qf::test::IsolatedTest { };

size_t entries_in(fs::path const& dir)
{
    size_t n = 0;
    for ([[maybe_unused]] auto const& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

TEST_F(FileIo, OnlyAMissingFileCountsAsMissing)
{
    auto missing = qf::read_file_if_exists(root() / "nope.json");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    // A folder where a file is expected is unreadable, not missing.
    fs::create_directories(root() / "dir.json");
    auto unreadable = qf::read_file_if_exists(root() / "dir.json");
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().message.find("dir.json"), std::string::npos);

    if (geteuid() != 0) {
        write_text(root() / "locked.json", "{}");
        ::chmod((root() / "locked.json").c_str(), 0);
        EXPECT_FALSE(qf::read_file_if_exists(root() / "locked.json"));
    }
}

// The outcome of reading path with read_user_file, found in a child process that is stopped after a
// generous cap: a read that would wait or grow for ever fails the test instead of hanging it.
std::string read_outcome(fs::path const& path, std::uint64_t limit = qf::READ_FILE_LIMIT)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::alarm(120);
        auto read = qf::read_user_file(path, limit);
        std::string text = !read ? read.error().message : *read ? "read: " + **read : "missing";
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? "stopped by signal " + std::to_string(WTERMSIG(status)) : text;
}

// What a user names may be anything: only a regular file within the limit is read, and nothing waits.
TEST_F(FileIo, AUsersFileIsReadOnlyWhenItIsARegularFileWithinTheLimit)
{
    write_text(root() / "plain.json", "{}");
    write_text(root() / "big.bin", std::string(4097, 'b'));
    ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
    fs::create_symlink(root() / "fifo", root() / "to-fifo");
    fs::create_directories(root() / "dir");
    struct Case {
        fs::path path;
        std::string outcome;
    };
    auto failed = [](fs::path const& path, std::string const& why) {
        return "Failed to read " + path.string() + ": " + why;
    };
    Case const cases[] = {
        { root() / "plain.json", "read: {}" },
        { root() / "nope", "missing" },
        { root() / "fifo", failed(root() / "fifo", "not a regular file") },
        { root() / "to-fifo", failed(root() / "to-fifo", "not a regular file") },
        { "/dev/zero", failed("/dev/zero", "not a regular file") },
        { "/dev/null", failed("/dev/null", "not a regular file") },
        { root() / "dir", failed(root() / "dir", "Is a directory (os error 21)") },
        { root() / "big.bin", failed(root() / "big.bin", "larger than 4096 bytes") },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_outcome(c.path, 4096), c.outcome) << c.path;
    EXPECT_EQ(read_outcome(root() / "big.bin", 4097), "read: " + std::string(4097, 'b'));
    // A file that reports no size, as /proc files do, is held to the limit while it is read.
    EXPECT_EQ(read_outcome("/proc/self/maps", 16), failed("/proc/self/maps", "larger than 16 bytes"));
    // The store form keeps its own words in front of the refusal.
    EXPECT_EQ(qf::read_file_if_exists(root() / "fifo", "Failed to read favorites: ").error().message,
        "Failed to read favorites: not a regular file");
}

TEST_F(FileIo, FolderEntriesListEveryEntryOrSayWhyNotInTheCallersWords)
{
    fs::create_directories(root() / "box" / "sub");
    write_text(root() / "box" / "a.txt", "a");
    fs::create_symlink("a.txt", root() / "box" / "link");
    auto listed = qf::folder_entries(root() / "box", "open: ", "entry: ");
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (auto const& path : *listed)
        names.push_back(path.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "a.txt", "link", "sub" }));

    struct Case {
        char const* name;
        char const* message;
    };
    for (auto const& c : { Case { "missing", "open: No such file or directory (os error 2)" },
             Case { "box/a.txt", "open: Not a directory (os error 20)" } }) {
        auto failed = qf::folder_entries(root() / c.name, "open: ", "entry: ");
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error().message, c.message);
    }
}

TEST_F(FileIo, StoreFilesAreReplacedWholeWithTheStoresOwnMessages)
{
    auto path = root() / "state" / "doc.json";
    qf::Json doc = qf::Json::object();
    doc["b"] = 1;
    doc["a"] = qf::Json::array({ "x" });
    ASSERT_TRUE(qf::write_file_atomic(path, qf::dump_pretty(doc)));
    EXPECT_EQ(read_text(path), "{\n  \"b\": 1,\n  \"a\": [\n    \"x\"\n  ]\n}");
    EXPECT_EQ(entries_in(path.parent_path()), 1u);

    // An existing file keeps its mode when asked, and identical bytes are not rewritten.
    ::chmod(path.c_str(), 0600);
    struct stat before { };
    ::stat(path.c_str(), &before);
    ASSERT_TRUE(qf::replace_file(path, read_text(path), { .keep_mode = true, .skip_unchanged = true }));
    struct stat same { };
    ::stat(path.c_str(), &same);
    EXPECT_EQ(same.st_ino, before.st_ino);
    ASSERT_TRUE(qf::replace_file(path, "{}", { .keep_mode = true }));
    struct stat after { };
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(read_text(path), "{}");
    EXPECT_EQ(entries_in(path.parent_path()), 1u);

    // Failures carry the caller's prefix and the system's text, without the path.
    auto missing_folder
        = qf::replace_file(root() / "none" / "x.json", "{}", { .error_prefix = "Failed to write foo: " });
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error().message, "Failed to write foo: No such file or directory (os error 2)");
    EXPECT_EQ(qf::read_file_if_exists(root() / "absent.json", "Failed to read foo: ").value(), std::nullopt);
    auto folder = qf::read_file_if_exists(root(), "Failed to read foo: ");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "Failed to read foo: Is a directory (os error 21)");
}

TEST_F(FileIo, DamagedFilesCanBeKeptAside)
{
    auto path = root() / "bad.json";
    write_text(path, "{ not json");
    EXPECT_EQ(qf::parse_json(**qf::read_file_if_exists(path)), std::nullopt);

    auto aside = qf::keep_aside(path);
    ASSERT_TRUE(aside);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_text(*aside), "{ not json");
}

TEST_F(FileIo, AnUncommittedWriteLeavesTheOldFileAndNoTemporary)
{
    auto path = root() / "keep.txt";
    write_text(path, "old");
    {
        auto writer = qf::AtomicWrite::create(path);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write("new content"));
    } // dropped without commit
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(entries_in(root()), 1u + 4u); // keep.txt and the four XDG folders
}

TEST_F(FileIo, StoreLockSerialisesReadChangeWriteCycles)
{
    auto path = root() / "counter.json";
    ASSERT_TRUE(qf::write_file_atomic(path, "0"));
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                qf::with_store_lock(path, [&] {
                    auto value = qf::parse_json(**qf::read_file_if_exists(path));
                    int n = value->get<int>();
                    (void)qf::write_file_atomic(path, qf::dump_compact(qf::Json(n + 1)));
                    return 0;
                });
            }
        });
    }
    threads.clear();
    EXPECT_EQ(read_text(path), "200");
}

} // namespace

namespace {

// Runs work in a child process that is killed as soon as it is done, as a crash would end it there; true
// when the child ended by the kill.
bool killed_after(std::function<void()> const& work)
{
    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        work();
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

std::vector<std::string> names_in(fs::path const& dir)
{
    std::vector<std::string> names;
    for (auto const& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(FileIo, AWriterKilledBeforeCommitLeavesNothing)
{
    auto dir = root() / "store";
    fs::create_directories(dir);
    write_text(dir / "doc.json", "{}");
    ASSERT_TRUE(killed_after([&] {
        auto writer = qf::AtomicWrite::create(dir / "doc.json");
        if (writer)
            (void)writer->write("{\"half\":");
    }));
    EXPECT_EQ(names_in(dir), std::vector<std::string>({ "doc.json" }));
    EXPECT_EQ(read_text(dir / "doc.json"), "{}");
    // A commit over an existing file and onto a new name both land whole.
    ASSERT_TRUE(qf::write_file_atomic(dir / "doc.json", "[1]", 0600));
    ASSERT_TRUE(qf::write_file_atomic(dir / "new.json", "[2]"));
    EXPECT_EQ(read_text(dir / "doc.json"), "[1]");
    EXPECT_EQ(fs::status(dir / "doc.json").permissions(), fs::perms(0600));
    EXPECT_EQ(read_text(dir / "new.json"), "[2]");
    EXPECT_EQ(names_in(dir), std::vector<std::string>({ "doc.json", "new.json" }));
}

// Temporaries in a folder: only regular files of exactly the form ".NAME.tmp-{pid}-{ticks}-XXXXXX" whose
// owner is gone are ours to remove. The names of the form each way, and whether they go.
namespace {

struct TempCase {
    std::string name;
    bool removed;
};
std::vector<TempCase> temp_cases()
{
    auto pid = std::to_string(::getpid());
    // The same pid with another start time is a process that is gone (the pid was reused).
    return {
        { ".a.json.tmp-" + pid + "-1-Ab3dE9", true },
        { ".b.json.tmp-" + qf::owner_tag() + "-Zx81Qa", false }, // a live writer's
        { ".c.json.tmp-Q1w2E3", false }, // the older spelling, new
        { ".e.json.tmp-notmine", false },
        { ".f.json.tmp-" + pid + "-1-extra-Ab3dE9", false }, // more than an owner tag
        { ".tmp-" + pid + "-1-Ab3dE9", false }, // no name
        { ".g.json.tmp-" + pid + "-1-Ab3d!9", false }, // not mkostemp's letters
        { "h.json.tmp-" + pid + "-1-Ab3dE9", false }, // not hidden
        { ".i.json.tmp-" + pid + "-x-Ab3dE9", false },
    };
}

void lay_out_temps(fs::path const& dir)
{
    fs::create_directories(dir);
    for (auto const& c : temp_cases())
        write_text(dir / c.name, "partial");
    // The older spelling goes once it is old; a folder of a temporary's name is never ours.
    write_text(dir / ".d.json.tmp-R4t5Y6", "partial");
    fs::last_write_time(dir / ".d.json.tmp-R4t5Y6", fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::create_directories(dir / (".j.json.tmp-" + std::to_string(::getpid()) + "-1-Ab3dE9"));
}

std::vector<std::string> kept_temps(std::vector<std::string> extra)
{
    auto kept = std::move(extra);
    kept.push_back(".j.json.tmp-" + std::to_string(::getpid()) + "-1-Ab3dE9");
    for (auto const& c : temp_cases())
        if (!c.removed)
            kept.push_back(c.name);
    std::sort(kept.begin(), kept.end());
    return kept;
}

} // namespace

TEST_F(FileIo, TemporariesOfProcessesThatAreGoneAreRemovedOnTheNextWrite)
{
    auto dir = root() / "store";
    lay_out_temps(dir);
    auto pid = std::to_string(::getpid());
    EXPECT_TRUE(qf::owner_tag_is_gone(pid + "-1"));
    EXPECT_FALSE(qf::owner_tag_is_gone(qf::owner_tag()));
    EXPECT_FALSE(qf::owner_tag_is_gone("notanumber-1"));
    ASSERT_TRUE(qf::write_file_atomic(dir / "z.json", "{}"));
    EXPECT_EQ(names_in(dir), kept_temps({ "z.json" }));
}

// A store that is only read (a start that changes nothing) clears its folder too, once per process.
TEST_F(FileIo, TemporariesOfProcessesThatAreGoneAreRemovedWhenAStoreIsOpened)
{
    auto dir = root() / "config";
    lay_out_temps(dir);
    qf::with_store_lock(dir / "settings.json", [] {});
    EXPECT_EQ(names_in(dir), kept_temps({ "settings.json.lock" }));
    // Once per folder: what appears later waits for the next process.
    write_text(dir / (".k.json.tmp-" + std::to_string(::getpid()) + "-1-Ab3dE9"), "partial");
    qf::with_store_lock(dir / "favorites.json", [] {});
    EXPECT_TRUE(fs::exists(dir / (".k.json.tmp-" + std::to_string(::getpid()) + "-1-Ab3dE9")));
}

// A writer killed while its temporary file has a name: its folder is in the writer's journal, so the next
// start clears the file even where nothing is written or opened again.
TEST_F(FileIo, TheNextStartClearsTheNamedTemporaryOfAKilledWriter)
{
    auto dir = root() / "agent";
    fs::create_directories(dir);
    write_text(dir / ".mcp.json", "{}");
    ASSERT_TRUE(killed_after([&] {
        auto temp = qf::create_owned_temp(dir / ".mcp.json", 0600);
        if (temp)
            (void)::write(temp->fd.get(), "{\"half\":", 8);
    }));
    ASSERT_EQ(names_in(dir).size(), 2u);
    qf::sweep_working_folders({});
    EXPECT_EQ(names_in(dir), std::vector<std::string>({ ".mcp.json" }));
    EXPECT_EQ(read_text(dir / ".mcp.json"), "{}");
}

// What a replace parks (".qfd-staging-{tag}-{n}-replaced-{name}") is the user's old entry: a killed run's is
// never removed, neither by a write's sweep of its folder nor by the next start's, which puts it back at its
// free name or hands it to the trash under its original path, and keeps it parked where no trash takes it.
TEST_F(FileIo, TheNextStartHandsWhatAKilledReplaceParkedToTheTrash)
{
    auto dir = root() / "target";
    auto other = root() / "written";
    fs::create_directories(dir);
    fs::create_directories(other);
    write_text(dir / "taken.txt", "new");
    std::string const long_name = std::string(240, 'l') + ".txt";
    write_text(dir / long_name, "new long");
    ASSERT_TRUE(killed_after([&] {
        qf::note_working_folder(dir);
        qf::note_working_folder(other);
        auto tag = ".qfd-staging-" + qf::owner_tag();
        write_text(dir / (tag + "-1-replaced-taken.txt"), "old taken");
        write_text(dir / (tag + "-2-replaced-free.txt"), "old free");
        write_text(dir / (tag + "-3-half.txt"), "half copy");
        write_text(dir / (tag + "-w4-replaced-skill"), "a working copy, not a parked entry");
        // Its name part shortened to fit: the entry that took the name tells the whole name.
        write_text(dir / qf::fit_name(tag + "-5-replaced-" + long_name, ""), "old long");
        write_text(other / (tag + "-6-replaced-x"), "old x");
    }));
    write_text(other / "x", "new x");
    // A write into a folder clears the half copies of gone processes and leaves what they parked.
    qf::remove_stale_staging(other);
    ASSERT_EQ(names_in(other).size(), 2u);

    std::vector<std::pair<std::string, std::string>> trashed;
    bool trash_takes = false;
    auto to_trash = [&](fs::path const& parked, fs::path const& original) {
        if (!trash_takes)
            return false;
        trashed.emplace_back(read_text(parked), original.string());
        fs::remove(parked);
        return true;
    };
    // No trash takes them: nothing is lost, and the next start tries again.
    qf::sweep_working_folders(to_trash);
    EXPECT_EQ(read_text(dir / "free.txt"), "old free");
    EXPECT_EQ(names_in(dir).size(), 5u);
    EXPECT_EQ(names_in(other).size(), 2u);
    EXPECT_TRUE(trashed.empty());

    trash_takes = true;
    qf::sweep_working_folders(to_trash);
    std::sort(trashed.begin(), trashed.end());
    EXPECT_EQ(trashed,
        (std::vector<std::pair<std::string, std::string>> { { "old long", (dir / long_name).string() },
            { "old taken", (dir / "taken.txt").string() }, { "old x", (other / "x").string() } }));
    EXPECT_EQ(names_in(dir), (std::vector<std::string> { "free.txt", long_name, "taken.txt" }));
    EXPECT_EQ(read_text(dir / "taken.txt"), "new");
    EXPECT_EQ(names_in(other), std::vector<std::string> { "x" });
    // The journal is done with.
    trashed.clear();
    qf::sweep_working_folders(to_trash);
    EXPECT_TRUE(trashed.empty());
}

// A name made long by a temporary's additions is shortened, never refused by the file system.
TEST_F(FileIo, AFileWithTheLongestNameIsReplacedAtomically)
{
    auto dir = root() / "long";
    fs::create_directories(dir);
    auto name = std::string(252, 'n') + ".md";
    write_text(dir / name, "old");
    ASSERT_TRUE(qf::write_file_atomic(dir / name, "new"));
    EXPECT_EQ(read_text(dir / name), "new");
    auto temp = qf::create_owned_temp(dir / name, 0600);
    ASSERT_TRUE(temp) << temp.error().message;
    EXPECT_LE(temp->path.filename().string().size(), 255u);
    ::unlink(temp->path.c_str());
}
