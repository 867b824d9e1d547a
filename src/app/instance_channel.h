#pragma once

// How a later start reaches the primary instance: a Unix socket beside the single-instance lock in the
// per-user runtime folder. The primary listens; a start that ends because the primary runs asks it to bring
// its window to the front (hidden in the tray or not) before it exits. Only the same user can reach the
// socket: the runtime folder is the user's own (0700), the socket file is 0600, and the listener answers
// only a peer whose credentials (SO_PEERCRED) carry this process's user id.
//
// The request is a line "open " and a JSON string for each folder the later start names, then one line
// "raise", or "raise " and the desktop's startup token of the later start (DESKTOP_STARTUP_ID or
// XDG_ACTIVATION_TOKEN), which lets the window manager grant the focus; the answer is "ok". A request
// that is not so formed is dropped whole, without an answer.

#include "common/result.h"
#include "common/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qf::app {

// The socket beside a lock file: "{name}.sock" in place of the lock's extension.
std::filesystem::path instance_socket_path(std::filesystem::path const& lock_path);

// A later start's request to bring the window to the front and open folders in it; `startup_token` may
// be empty.
struct RaiseRequest {
    std::string startup_token;
    std::vector<std::string> folders;
};

// The most folders one request carries, and the longest name of one.
inline constexpr size_t MAX_REQUEST_FOLDERS = 64;
inline constexpr size_t MAX_REQUEST_FOLDER_BYTES = 4096;

class InstanceListener {
public:
    using Handler = std::function<void(RaiseRequest const&)>;

    // Listens on `socket`, replacing a file an ended primary left there (only the lock's holder listens).
    // `handler` runs on the listener's own thread, once per request.
    static Result<std::unique_ptr<InstanceListener>> start(std::filesystem::path socket, Handler handler);
    // Stops the thread and removes the socket file.
    ~InstanceListener();

    InstanceListener(InstanceListener const&) = delete;
    InstanceListener& operator=(InstanceListener const&) = delete;

private:
    InstanceListener() = default;
    void serve(std::stop_token const& stop);
    void answer(UniqueFd connection) const;

    std::filesystem::path m_socket;
    Handler m_handler;
    UniqueFd m_listen;
    UniqueFd m_wake_read, m_wake_write; // a byte on the pipe wakes the thread to stop
    std::jthread m_thread;
};

// The startup token a later start hands over, from its environment; empty without one or when it is not
// a short run of printable ASCII.
std::string startup_token_from_environment();

// Asks the primary listening on `socket` to bring its window to the front and open the folders (beyond
// the limits above they are left out); succeeds once the primary has taken the request. A socket not
// there yet (a primary still starting) is tried again until `cap` has passed, as is the wait for the
// answer.
Result<void> ask_primary_to_raise(
    std::filesystem::path const& socket, RaiseRequest const& request, std::chrono::milliseconds cap);

} // namespace qf::app
