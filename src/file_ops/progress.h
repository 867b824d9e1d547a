#pragma once

// Cancel flags of running copy and move tasks, keyed by the front end's task id, and the progress events
// those tasks send ("file-ops-progress": start, progress at most every 80 ms, done).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::file_ops {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct TaskCancelToken {
    std::string task_id;
    CancelFlag flag;
};

TaskCancelToken register_task_cancel(std::string_view task_id);
void unregister_task_cancel(TaskCancelToken const& token);
// True when a run is registered under the trimmed id; its flag is then set.
bool cancel_task(std::string_view task_id);

// Called with the number of bytes just written; empty when the run reports no progress.
using ByteCallback = std::function<void(std::uint64_t)>;

class ProgressEmitter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds INTERVAL { 80 };

    ProgressEmitter(std::string task_id, std::uint64_t bytes_total, Clock clock = {});

    void emit_start();
    void add_bytes(std::uint64_t n);
    void emit_done(bool ok, std::optional<std::string> const& error);
    std::uint64_t bytes_done() const { return m_bytes_done.load(); }
    std::uint64_t bytes_total() const { return m_bytes_total; }
    ByteCallback byte_callback();

private:
    void emit(std::string_view phase, std::uint64_t done, bool ok, std::optional<std::string> const& error);

    std::string m_task_id;
    std::uint64_t m_bytes_total;
    std::atomic<std::uint64_t> m_bytes_done { 0 };
    Clock m_clock;
    std::mutex m_throttle;
    std::optional<std::chrono::steady_clock::time_point> m_last_emit;
};

// The estimated byte total of a run's sources: files by size, folders walked without following links
// inside them; missing and blank sources add nothing.
std::uint64_t sum_source_bytes(std::vector<std::string> const& sources);

} // namespace qf::file_ops
