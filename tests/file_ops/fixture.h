#pragma once

// Shared helpers of the file-operation tests: a private folder per test, captured events, small file
// builders and a way to call commands through the real command table.

#include "common/json_full.h"
#include "fake_host.h"
#include "ipc/events.h"
#include "platform/platform_adapter.h"
#include "test_env.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qf::test {

class CapturedEvents final : public ipc::EventSink {
public:
    void emit(std::string const& name, Json const& payload) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ name, payload });
    }
    std::vector<Json> payloads(std::string const& name)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Json> out;
        for (auto const& [event, payload] : m_events)
            if (event == name)
                out.push_back(payload);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, Json>> m_events;
};

class FileOpsTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        m_events = std::make_shared<CapturedEvents>();
        ipc::set_event_sink(m_events);
        m_dir = root() / "work";
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override;

    std::string at(std::string const& relative) const { return (m_dir / relative).string(); }
    void file(std::string const& relative, std::string const& text = "x")
    {
        write_text(m_dir / relative, text);
    }
    void folder(std::string const& relative) { std::filesystem::create_directories(m_dir / relative); }
    std::string content(std::string const& relative) const { return read_text(m_dir / relative); }
    bool present(std::string const& relative) const
    {
        std::error_code ec;
        return std::filesystem::symlink_status(m_dir / relative, ec).type()
            != std::filesystem::file_type::not_found;
    }
    // Runs a command of the real table and waits for its answer.
    Json call(std::string const& command, Json const& args = Json::object());
    std::string call_error(std::string const& command, Json const& args = Json::object());

    // A fresh folder on a second file system (/dev/shm), or nothing when the machine has none. It is the
    // test's own: removed when the test ends, pass or fail, with every entry of that volume's trash whose
    // record names one of the test's folders.
    std::optional<std::string> second_volume_folder();

    // A volume's trash (".Trash-$uid" at its top) is one folder for every process of the user on the
    // machine, and file_ops_recycle_list and trash-list show all of it. A test counts only its own
    // entries: those whose original place or trash copy lies in one of its folders.
    Json own_trash();
    // The lines of a trash-list output that name one of the test's folders.
    std::string own_lines(std::string const& listing) const;
    bool names_own_folder(std::string const& text) const;

    std::shared_ptr<CapturedEvents> m_events;
    std::filesystem::path m_dir;

private:
    std::vector<std::string> m_second_volume;
};

} // namespace qf::test
