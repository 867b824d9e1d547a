/*
 * Holds the process-wide state shared between the program that shows the window and the commands:
 * the installed desktop, the one-shot reveal flag and the queue of folders to open.
 */
#include "app/desktop.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace qf::app {

namespace {

std::atomic<Desktop*> s_desktop { nullptr };
std::atomic<bool> s_reveal_registered { false };
std::atomic<bool> s_reveal { false };
std::mutex s_folders_mutex;
std::vector<std::string> s_folders; // guarded by s_folders_mutex

} // namespace

void set_desktop(Desktop* desktop) { s_desktop.store(desktop); }

Desktop* desktop() { return s_desktop.load(); }

void register_startup_reveal(bool reveal)
{
    s_reveal.store(reveal, std::memory_order_seq_cst);
    // Set after the value, so whoever sees the registration also sees the value that belongs to
    // it.
    s_reveal_registered.store(true, std::memory_order_seq_cst);
}

std::optional<bool> take_startup_reveal()
{
    if (!s_reveal_registered.load())
        return std::nullopt;
    // Reading and clearing are one step, so two callers cannot both get true.
    return s_reveal.exchange(false, std::memory_order_seq_cst);
}

void queue_open_folders(std::vector<std::string> const& folders)
{
    std::scoped_lock lock(s_folders_mutex);
    s_folders.insert(s_folders.end(), folders.begin(), folders.end());
}

std::vector<std::string> take_open_folders()
{
    std::scoped_lock lock(s_folders_mutex);
    // Emptied under the same lock, so a folder queued meanwhile is neither lost nor handed out
    // twice.
    return std::exchange(s_folders, {});
}

} // namespace qf::app
