#include "test_env.h"

#include "app/register_all.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#    include <sanitizer/lsan_interface.h>
#endif

namespace qf::test {

namespace {

std::filesystem::path& test_root()
{
    static std::filesystem::path root = [] {
        auto base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "qf-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (!made)
            std::abort();
        return std::filesystem::path(made);
    }();
    return root;
}

} // namespace

std::filesystem::path make_temp_dir(std::string const& hint)
{
    static std::atomic<int> counter { 0 };
    auto dir = test_root() / (hint + "-" + std::to_string(++counter));
    std::filesystem::create_directories(dir);
    return dir;
}

void point_environment_at(std::filesystem::path const& root)
{
    auto set = [&](char const* name, std::filesystem::path const& path) {
        std::filesystem::create_directories(path);
        ::setenv(name, path.c_str(), 1);
    };
    set("HOME", root);
    set("XDG_CONFIG_HOME", root / "config");
    set("XDG_DATA_HOME", root / "data");
    set("XDG_CACHE_HOME", root / "cache");
    set("XDG_RUNTIME_DIR", root / "run");
    std::filesystem::permissions(
        root / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

ScopedVariables::ScopedVariables(std::initializer_list<std::pair<char const*, char const*>> variables)
{
    for (auto const& [name, value] : variables) {
        char const* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
}

ScopedVariables::~ScopedVariables()
{
    // Backwards, so a name given twice ends with the value it had before the first.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
}

void write_text(std::filesystem::path const& path, std::string const& text)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::filesystem::path build_bin_dir() { return QF_BUILD_BIN_DIR; }

bool wait_until(
    std::function<bool()> const& condition, std::chrono::milliseconds cap, std::chrono::milliseconds step)
{
    auto const deadline = std::chrono::steady_clock::now() + cap;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

std::optional<std::string> read_line(int fd, std::string& buffer, std::chrono::milliseconds cap)
{
    auto const deadline = std::chrono::steady_clock::now() + cap;
    while (buffer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, 1000) <= 0)
            continue;
        char chunk[65536];
        auto got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            break;
        buffer.append(chunk, static_cast<size_t>(got));
    }
    auto end = buffer.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    auto line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return line;
}

} // namespace qf::test

#if defined(__SANITIZE_ADDRESS__)
namespace {

// The leak check that runs at exit stops the process through a tracer, which on a heavily loaded machine
// now and then crashes itself ("Tracer caught signal 11"): a failure of the tool, not of the tests. With
// only this thread left, the check runs here instead, in a forked copy of the process (the same heap), and
// a tracer that crashed is run again. Leaks fail the run as they would at exit. Answers the exit code, or
// nothing where the check is left to the exit (other threads alive, or the tracer failing every time).
// Idle workers of the async runtime end by themselves after a few seconds; the check waits for them, since
// a fork keeps only this thread and the tracer at exit is the one that fails under load.
std::optional<int> check_leaks_before_exit(int result)
{
    auto alone = [] {
        std::error_code ec;
        auto tasks = std::distance(std::filesystem::directory_iterator("/proc/self/task", ec), {});
        return !ec && tasks == 1;
    };
    // GLib's main-context and D-Bus worker threads, once started, live until the process ends: waiting
    // for them is in vain, so the check is left to the exit at once.
    auto glib_threads_live = [] {
        std::error_code ec;
        for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && (name == "gmain" || name == "gdbus"))
                return true;
        }
        return false;
    };
    if (!qf::test::wait_until([&] { return alone() || glib_threads_live(); }, std::chrono::seconds(30))
        || !alone())
        return std::nullopt;
    std::fflush(nullptr);
    for (int attempt = 0; attempt < 3; ++attempt) {
        pid_t child = ::fork();
        if (child < 0)
            return std::nullopt;
        if (child == 0)
            ::_exit(__lsan_do_recoverable_leak_check() ? 23 : 0);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return result;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 23)
            return 1; // the report is on standard error
        std::fprintf(stderr, "the leak checker failed by itself; checking again\n");
    }
    return std::nullopt;
}

} // namespace
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qf::test::point_environment_at(qf::test::make_temp_dir("process-home"));
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(qf::test::test_root(), ec);
#if defined(__SANITIZE_ADDRESS__)
    if (auto code = check_leaks_before_exit(result)) {
        std::fflush(nullptr);
        ::_exit(*code); // the check is done: the one at exit would only run it again
    }
#endif
    return result;
}
