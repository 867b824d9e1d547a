/*
 * Keeps one process-wide map from trimmed task id to a shared cancel flag, and turns the byte
 * counts of a running copy into progress events. A run registers its id, hands the flag and the
 * emitter's byte callback to the copy loop, and unregisters with the same token. A cancel call
 * only sets the flag; the loop notices it between chunks. The total shown beside the running count
 * is an estimate that can be summed from the sources beforehand.
 */
#include "file_ops/progress.h"

#include "common/json_full.h"
#include "common/text.h"
#include "file_ops/paths.h"
#include "file_ops/safe_io.h"
#include "ipc/answers.h"
#include "ipc/events.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace qf::file_ops {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, CancelFlag> flags;
};

// Process-wide by nature: a cancel may come over any table or driver for an operation started over another.
Registry& registry()
{
    static Registry instance;
    return instance;
}

// Takes over dir_fd: walk_tree_at closes it, so the caller must not. Links inside the tree are
// reported as links, so they fail the regular-file test and add nothing.
std::uint64_t sum_tree(int dir_fd)
{
    std::uint64_t total = 0;
    walk_tree_at(dir_fd, [&total](int, char const*, struct stat const& st) {
        if (S_ISREG(st.st_mode))
            total += static_cast<std::uint64_t>(st.st_size);
    });
    return total;
}

} // namespace

TaskCancelToken register_task_cancel(std::string_view task_id)
{
    TaskCancelToken token { std::string(trim_unicode_space(task_id)),
        std::make_shared<std::atomic<bool>>(false) };
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // A second run under the same id replaces the entry, so from then on a cancel reaches the
    // newer run.
    reg.flags[token.task_id] = token.flag;
    return token;
}

void unregister_task_cancel(TaskCancelToken const& token)
{
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.flags.find(token.task_id);
    // The flag is compared as well as the id: if run B has registered A's id again, the end of A
    // must leave B's entry in place.
    if (found != reg.flags.end() && found->second == token.flag)
        reg.flags.erase(found);
}

bool cancel_task(std::string_view task_id)
{
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.flags.find(std::string(trim_unicode_space(task_id)));
    if (found == reg.flags.end())
        return false;
    found->second->store(true);
    return true;
}

ProgressEmitter::ProgressEmitter(std::string task_id, std::uint64_t bytes_total, Clock clock)
    : m_task_id(std::move(task_id))
    , m_bytes_total(bytes_total)
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

void ProgressEmitter::emit(
    std::string_view phase, std::uint64_t done, bool ok, std::optional<std::string> const& error)
{
    Json payload = Json::object();
    payload["taskId"] = m_task_id;
    payload["phase"] = phase;
    payload["bytesDone"] = done;
    payload["bytesTotal"] = m_bytes_total;
    payload["ok"] = ok;
    payload["error"] = ipc::optional_json(error);
    ipc::emit_event("file-ops-progress", payload);
}

void ProgressEmitter::emit_start()
{
    {
        std::lock_guard lock(m_throttle);
        m_last_emit.reset();
    }
    emit("start", 0, true, std::nullopt);
}

void ProgressEmitter::add_bytes(std::uint64_t n)
{
    // fetch_add answers the old count, so n is added again for this call's own sum. Counting comes
    // before the throttle, so a skipped event loses no bytes: with calls at 0, 50 and 90 ms the
    // second sends nothing and the third reports all three.
    auto sum = m_bytes_done.fetch_add(n) + n;
    {
        std::lock_guard lock(m_throttle);
        auto now = m_clock();
        if (m_last_emit) {
            // A clock reading before the last event counts as no time passed, which holds the
            // event back.
            auto elapsed = now < *m_last_emit
                ? std::chrono::milliseconds(0)
                : std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_last_emit);
            if (elapsed < INTERVAL)
                return;
        }
        // Noted under the lock, so of several threads arriving within one interval one sends; the
        // event itself goes out after unlocking.
        m_last_emit = now;
    }
    emit("progress", sum, true, std::nullopt);
}

// Not throttled, so the final count includes bytes whose progress events were held back.
void ProgressEmitter::emit_done(bool ok, std::optional<std::string> const& error)
{
    emit("done", m_bytes_done.load(), ok, error);
}

ByteCallback ProgressEmitter::byte_callback()
{
    // The callback holds a bare this, so the emitter must outlive every copy that uses it.
    return [this](std::uint64_t n) { add_bytes(n); };
}

std::uint64_t sum_source_bytes(std::vector<std::string> const& sources)
{
    std::uint64_t total = 0;
    for (auto const& raw : sources) {
        std::string path(platform::trim_path_text(raw));
        if (path.empty())
            continue;
        struct stat st;
        // stat follows a link given as a source, so such a link counts as the file or folder it
        // leads to.
        if (::stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            total += static_cast<std::uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0)
                total += sum_tree(fd);
        }
    }
    return total;
}

} // namespace qf::file_ops
