#include "test_env.h"

#include "app/register_all.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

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

} // namespace qf::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qf::app::connect_host();
    qf::test::point_environment_at(qf::test::make_temp_dir("process-home"));
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(qf::test::test_root(), ec);
    return result;
}
