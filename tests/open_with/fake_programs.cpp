/*
 * Puts small shell scripts on a private PATH and reads back what they were started with. The
 * constructor changes the environment of the whole process, which is how the started programs
 * inherit the record folder, and the destructor puts PATH and XDG_DATA_DIRS back. A script writes
 * its record first and an empty .done marker last, and the waiting side looks only for the marker,
 * so it does not read a half-written record.
 */
#include "fake_programs.h"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace qf::test {

namespace fs = std::filesystem;

FakePrograms::FakePrograms(fs::path const& root)
    : m_bin(root / "fake-bin")
    , m_records(root / "fake-records")
{
    fs::create_directories(m_bin);
    fs::create_directories(m_records);
    fs::create_directories(root / "no-data");
    if (char const* p = std::getenv("PATH"))
        m_old_path = p;
    if (char const* d = std::getenv("XDG_DATA_DIRS"))
        m_old_data_dirs = d;
    ::setenv("PATH", m_bin.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "no-data").c_str(), 1);
    ::setenv("QF_RECORD_DIR", m_records.c_str(), 1);
}

FakePrograms::~FakePrograms()
{
    ::setenv("PATH", m_old_path.c_str(), 1);
    // An empty saved value stands for both unset and empty, and either way the variable ends up
    // unset.
    if (m_old_data_dirs.empty())
        ::unsetenv("XDG_DATA_DIRS");
    else
        ::setenv("XDG_DATA_DIRS", m_old_data_dirs.c_str(), 1);
}

fs::path FakePrograms::add(std::string const& name)
{
    // Shell built-ins only: PATH holds nothing else.
    auto path = m_bin / name;
    // The record is the working folder, a newline, then each argument ended by a NUL, so arguments
    // may contain spaces and newlines.
    write_text(path,
        "#!/bin/sh\n"
        "rec=\"$QF_RECORD_DIR/${0##*/}\"\n"
        "{ pwd; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$rec\"\n"
        ": > \"$rec.done\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

fs::path FakePrograms::add_broken(std::string const& name)
{
    auto path = m_bin / name;
    write_text(path, "#!/nonexistent/interpreter\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

std::optional<Recorded> FakePrograms::wait_for(std::string const& name) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(m_records / (name + ".done"))) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto text = read_text(m_records / name);
    Recorded out;
    auto newline = text.find('\n');
    out.cwd = text.substr(0, newline);
    // For "/w\n-d\0/x\0" the newline is at 2, so reading starts at 3, takes "-d" up to 5, then
    // "/x" from 6 to 8, and stops at 9, the size.
    std::size_t at = newline + 1;
    while (at < text.size()) {
        auto end = text.find('\0', at);
        out.argv.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool FakePrograms::ran(std::string const& name) const { return fs::exists(m_records / (name + ".done")); }

} // namespace qf::test
