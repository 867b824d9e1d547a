#pragma once

// Test isolation: every test process runs with a private HOME and XDG folders (set up by the shared test
// main before any test), and IsolatedTest gives each test fresh ones.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qf::test {

// A fresh folder below the process's private test root.
std::filesystem::path make_temp_dir(std::string const& hint = "t");

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR into root (created).
void point_environment_at(std::filesystem::path const& root);

// Sets (a value) or unsets (null) environment variables for its lifetime and puts back what the process
// had when it ends.
class ScopedVariables {
public:
    ScopedVariables(std::initializer_list<std::pair<char const*, char const*>> variables);
    ~ScopedVariables();
    ScopedVariables(ScopedVariables const&) = delete;
    ScopedVariables& operator=(ScopedVariables const&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Writes a whole file, creating its folder.
void write_text(std::filesystem::path const& path, std::string const& text);
std::string read_text(std::filesystem::path const& path);

// The folder holding the built programs (qfd-ipc and test helpers).
std::filesystem::path build_bin_dir();

// The one cap of the tests' waits on a condition (a child process gone, a file written, a server up): far
// above what a machine loaded to twice its cores needs, so a wait that reaches it has failed.
inline constexpr std::chrono::seconds WAIT_CAP { 120 };

// Polls the condition until it holds or the cap has passed; answers whether it held.
bool wait_until(std::function<bool()> const& condition, std::chrono::milliseconds cap = WAIT_CAP,
    std::chrono::milliseconds step = std::chrono::milliseconds(10));

// Reads from the descriptor (a child's output) into buffer until it holds a whole line or the cap has
// passed. Answers that line without its newline and takes it out of buffer; nothing when the cap passed or
// the output ended first (what was read stays in buffer).
std::optional<std::string> read_line(int fd, std::string& buffer, std::chrono::milliseconds cap = WAIT_CAP);

class IsolatedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = make_temp_dir("home");
        point_environment_at(m_root);
    }
    std::filesystem::path const& root() const { return m_root; }
    std::filesystem::path config_dir() const { return m_root / "config" / "com.quenfold.app"; }

private:
    std::filesystem::path m_root;
};

} // namespace qf::test
