#pragma once

// Fake programs on a private PATH that record their working folder and arguments, for tests of what the
// back end starts.

#include "test_env.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::test {

struct Recorded {
    std::string cwd;
    std::vector<std::string> argv; // without the program itself
};

class FakePrograms {
public:
    // PATH becomes only the fake folder; XDG_DATA_DIRS an empty folder, so no desktop entry of this
    // machine is found.
    explicit FakePrograms(std::filesystem::path const& root);
    ~FakePrograms();

    // A program that records and exits 0.
    std::filesystem::path add(std::string const& name);
    // A program that is found but cannot be started.
    std::filesystem::path add_broken(std::string const& name);
    // Waits up to 10 s for the program's record.
    std::optional<Recorded> wait_for(std::string const& name) const;
    // True when the program left a record (looked at once, after the others had time to run).
    bool ran(std::string const& name) const;
    std::filesystem::path const& bin() const { return m_bin; }

private:
    std::filesystem::path m_bin;
    std::filesystem::path m_records;
    std::string m_old_path, m_old_data_dirs;
};

} // namespace qf::test
