/*
 * Opens, switches and closes a file preview through one of several backends: a native provider, a
 * QuickLook pipe, a Peek process or the built-in preview. The setting is read anew on each invoke
 * and switch_to, and hosts with a native provider take the native_ methods instead of the pipe and
 * process route. The one piece of shared state is the session, which names the backend in use and
 * holds the Peek child, guarded by m_mutex. invoke works as a toggle, switch_to needs a session to
 * be active, and dismiss ends it.
 */
#include "preview_bridge/bridge.h"

#include "common/text.h"
#include "platform/paths.h"
#include "settings/host_schema.h"
#include "settings/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::preview_bridge {

namespace {

constexpr char const* NO_NATIVE = "No host-native preview provider on this host";

bool exists(std::string const& path)
{
    struct stat st { };
    // An embedded NUL is refused because c_str() would end there and stat would test a different,
    // shorter path. Folders count as existing too, and a dangling symbolic link does not.
    return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string PreviewHost::provider_setting() const
{
    return m_settings.read_string("preview.externalProvider");
}
bool PreviewHost::quick_look_supported() const { return m_info.capabilities().quick_look_preview; }
bool PreviewHost::peek_supported() const { return m_info.capabilities().peek_preview; }
platform::NativePreviewProvider* PreviewHost::native_provider() const
{
    return m_services.native_preview_provider();
}
// With this answer quicklook_status gives Unknown and sending fails. Together with the empty
// peek_program below, it makes invoke end at the built-in preview.
Result<std::filesystem::path> PreviewHost::quicklook_pipe_path() const
{
    return Error { "No QuickLook pipe on this host" };
}
bool PreviewHost::quicklook_process_running() const { return false; }
std::optional<std::filesystem::path> PreviewHost::peek_program() const { return std::nullopt; }

std::vector<std::string> local_preview_paths(std::vector<std::string> const& paths)
{
    std::vector<std::string> out;
    for (auto const& raw : paths) {
        std::string path(platform::trim_path_text(raw));
        // Anything with "://" is taken for a URL and dropped. Order and duplicates are kept, which
        // matters because the pipe and the native provider get only the first path, while Peek
        // gets the whole list.
        if (path.empty() || path.find("://") != std::string::npos || !exists(path))
            continue;
        out.push_back(std::move(path));
    }
    return out;
}

PreviewBridge::PreviewBridge(std::shared_ptr<PreviewHost> host)
    : m_host(std::move(host))
{
}

// Returns a copy, so callers work without holding the lock. The copy shares ownership of the Peek
// child, which therefore outlives a clear_session in the meantime.
std::optional<PreviewBridge::Session> PreviewBridge::session() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

bool PreviewBridge::session_active() const
{
    std::lock_guard lock(m_mutex);
    return m_session.has_value();
}

void PreviewBridge::set_session(std::string backend, std::shared_ptr<process::Child> peek)
{
    std::lock_guard lock(m_mutex);
    m_session = Session { std::move(backend), std::move(peek) };
}

void PreviewBridge::clear_session()
{
    std::lock_guard lock(m_mutex);
    m_session.reset();
}

// In these results the last value tells whether a preview is active afterwards, and the one before
// it is true only for the built-in preview.
PreviewBridgeResult PreviewBridge::shown(std::string backend) const
{
    return { true, std::move(backend), std::nullopt, false, true };
}
PreviewBridgeResult PreviewBridge::closed(std::string backend) const
{
    return { true, std::move(backend), std::nullopt, false, false };
}
PreviewBridgeResult PreviewBridge::builtin(std::optional<std::string> reason) const
{
    return { true, "builtin", std::move(reason), true, true };
}
PreviewBridgeResult PreviewBridge::show(std::string backend, std::shared_ptr<process::Child> peek)
{
    // The backend is copied here because the next line still needs it.
    set_session(backend, std::move(peek));
    return shown(std::move(backend));
}
PreviewBridgeResult PreviewBridge::show_builtin(std::optional<std::string> reason)
{
    set_session("builtin");
    return builtin(std::move(reason));
}
// The built-in preview opens even without a file; other providers refuse and leave the session as
// it was.
PreviewBridgeResult PreviewBridge::show_without_local_path(std::string const& provider)
{
    if (provider == "builtin")
        return show_builtin("No local file selected");
    return refused("No existing local path in selection");
}
PreviewBridgeResult PreviewBridge::off() const { return { true, "off", std::nullopt, false, false }; }
// Reads the live session, so a caller that ends the session must clear it before calling this, or
// the result would still report it as active.
PreviewBridgeResult PreviewBridge::refused(std::string message) const
{
    return { false, "none", std::move(message), false, session_active() };
}

std::string PreviewBridge::read_preview_provider() const
{
    auto value = ascii_lower(std::string(trim_unicode_space(m_host->provider_setting())));
    auto allowed
        = settings::preview_provider_options(m_host->quick_look_supported(), m_host->peek_supported());
    // " Peek " is read as "peek" where the host offers that option; a value that is not among the
    // options becomes "auto".
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : "auto";
}

QuickLookStatus PreviewBridge::quicklook_status() const
{
    auto pipe = m_host->quicklook_pipe_path();
    if (!pipe)
        return QuickLookStatus::Unknown;
    struct stat st { };
    // Only a FIFO counts, so an ordinary file at that path is not taken for the pipe. Whether
    // someone reads from it shows only on opening.
    if (::stat(pipe->c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return QuickLookStatus::PipeReady;
    return m_host->quicklook_process_running() ? QuickLookStatus::RunningNoPipe : QuickLookStatus::NotRunning;
}

Result<void> PreviewBridge::send_quicklook_message(std::string const& prefix, std::string const& path) const
{
    auto pipe = m_host->quicklook_pipe_path();
    if (!pipe)
        return Error { pipe.error().message };
    // One line per message: a path with a line break would be read as two commands.
    if (path.find_first_of("\r\n") != std::string::npos || path.find('\0') != std::string::npos)
        return Error { "QuickLook pipe write failed: the path contains a line break" };
    std::string line = prefix + path + "\n";
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of blocking the
    // caller.
    int fd = ::open(pipe->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Error { "QuickLook pipe unavailable (" + pipe->string() + "): " + os_error_text(errno) };
    // Written whole: clear O_NONBLOCK so a full pipe waits instead of failing halfway.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::size_t done = 0;
    // write may take only part of the line: if 60 of 100 bytes go out, the next round sends the
    // other 40.
    while (done < line.size()) {
        auto n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is treated as an I/O error, since retrying it could loop without progress.
        // The code is saved before close, which may change errno.
        if (n <= 0) {
            int code = n < 0 ? errno : EIO;
            ::close(fd);
            return Error { "QuickLook pipe write failed: " + os_error_text(code) };
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

Result<std::shared_ptr<process::Child>> PreviewBridge::launch_peek(
    std::vector<std::string> const& paths) const
{
    auto program = m_host->peek_program();
    if (!program)
        return Error { "PowerToys Peek not found" };
    process::SpawnOptions options;
    options.argv = { program->string() };
    options.argv.insert(options.argv.end(), paths.begin(), paths.end());
    auto child = process::Child::spawn(options);
    if (!child)
        return Error { "Failed to launch Peek: " + child.error().message };
    return std::make_shared<process::Child>(std::move(*child));
}

// Returns true only if a process was still running and had to be ended. If it had already exited,
// the session is cleared but the result is false, so invoke goes on to open a new preview.
bool PreviewBridge::close_running_peek()
{
    auto current = session();
    if (!current || !current->peek)
        return false;
    // The child object is the one we started and have not reaped: ending it cannot hit another process.
    bool running = !current->peek->try_wait().has_value();
    if (running) {
        // Waiting after the kill reaps the child, so no zombie process is left.
        current->peek->kill_tree();
        (void)current->peek->wait();
    }
    clear_session();
    return running;
}

PreviewBridgeResult PreviewBridge::invoke(std::vector<std::string> const& paths)
{
    auto provider = read_preview_provider();
    if (provider == "off") {
        close_running_peek();
        // Needed as well, because close_running_peek leaves a session without a Peek child
        // untouched.
        clear_session();
        return off();
    }
    if (m_host->native_provider())
        return native_invoke(provider, paths);

    if (auto current = session()) {
        if (current->backend == "builtin") {
            clear_session();
            return closed("builtin");
        }
        // The toggle closes only when the setting still allows the session's backend. After a
        // change of setting, the call goes on to open with the new provider.
        if (current->backend == "quicklook" && (provider == "auto" || provider == "quicklook")) {
            auto local = local_preview_paths(paths);
            // The send is best effort: the session ends even if the message fails or no local path
            // is selected.
            if (!local.empty())
                (void)send_quicklook_message(QUICKLOOK_TOGGLE, local.front());
            clear_session();
            return closed("quicklook");
        }
        if (current->backend == "peek" && (provider == "auto" || provider == "peek") && close_running_peek())
            return closed("peek");
    }

    auto local = local_preview_paths(paths);
    if (local.empty())
        return show_without_local_path(provider);
    // An explicitly chosen provider that fails falls back to the built-in preview and passes on
    // its error as the reason.
    if (provider == "peek") {
        auto peek = launch_peek(local);
        if (peek)
            return show("peek", *peek);
        return show_builtin(peek.error().message);
    }
    if (provider == "builtin")
        return show_builtin(std::nullopt);
    if (provider == "quicklook") {
        auto sent = send_quicklook_message(QUICKLOOK_TOGGLE, local.front());
        if (sent)
            return show("quicklook");
        return show_builtin(sent.error().message);
    }
    // This is the "auto" order: QuickLook if its pipe exists and takes the message, then Peek,
    // then the built-in preview.
    if (quicklook_status() == QuickLookStatus::PipeReady
        && send_quicklook_message(QUICKLOOK_TOGGLE, local.front()))
        return show("quicklook");
    if (auto peek = launch_peek(local))
        return show("peek", *peek);
    return show_builtin("No QuickLook/Peek bridge available; using built-in preview");
}

PreviewBridgeResult PreviewBridge::switch_to(std::vector<std::string> const& paths)
{
    if (read_preview_provider() == "off") {
        close_running_peek();
        clear_session();
        return off();
    }
    if (m_host->native_provider())
        return native_switch(paths);
    auto current = session();
    if (!current)
        return refused("No active preview bridge session");
    auto local = local_preview_paths(paths);
    if (local.empty())
        return refused("No existing local path in selection");
    if (current->backend == "peek") {
        if (current->peek) {
            // A Peek that has already exited is not started again. The session is cleared first so
            // that the refusal reports it as inactive.
            if (current->peek->try_wait().has_value()) {
                clear_session();
                return refused("Peek session closed");
            }
            // Switching Peek means ending the old process and starting another with the new paths;
            // show then replaces the stored child.
            current->peek->kill_tree();
            (void)current->peek->wait();
        }
        auto peek = launch_peek(local);
        if (!peek) {
            clear_session();
            return refused(peek.error().message);
        }
        return show("peek", *peek);
    }
    // Nothing has to be sent to a backend here, so the answer just confirms the active session.
    if (current->backend == "builtin")
        return builtin(std::nullopt);
    if (current->backend == "quicklook") {
        auto sent = send_quicklook_message(QUICKLOOK_SWITCH, local.front());
        if (!sent) {
            // Dropping the session lets the next invoke try to open afresh instead of toggling
            // off.
            clear_session();
            return refused(sent.error().message);
        }
        return shown("quicklook");
    }
    return refused("Unknown session backend: " + current->backend);
}

PreviewBridgeResult PreviewBridge::dismiss()
{
    if (m_host->native_provider())
        return native_dismiss();
    // Taken before clearing, since the result still has to name the backend that was closed.
    auto current = session();
    if (current && current->backend == "peek") {
        close_running_peek();
        clear_session();
        return closed("peek");
    }
    clear_session();
    if (current && (current->backend == "builtin" || current->backend == "quicklook"))
        return closed(current->backend);
    return closed("none");
}

PreviewBridgeResult PreviewBridge::native_invoke(
    std::string const& provider, std::vector<std::string> const& paths)
{
    auto* native = m_host->native_provider();
    auto current = session();
    // A native preview is stored under the same "quicklook" name as the pipe one, so the toggle
    // test looks the same in both routes.
    if (current && current->backend == "quicklook" && (provider == "auto" || provider == "quicklook")) {
        if (native)
            (void)native->close();
        clear_session();
        return closed("quicklook");
    }
    auto local = local_preview_paths(paths);
    if (local.empty())
        return show_without_local_path(provider);
    if (provider == "builtin")
        return show_builtin(std::nullopt);
    // A null provider is turned into an ordinary error, so it ends in the same built-in fallback
    // as a failed open.
    auto opened = native ? native->open(local.front()) : Result<void>(Error { NO_NATIVE });
    if (opened)
        return show("quicklook");
    return show_builtin(opened.error().message);
}

PreviewBridgeResult PreviewBridge::native_switch(std::vector<std::string> const& paths)
{
    auto current = session();
    if (!current || (current->backend != "quicklook" && current->backend != "builtin"))
        return refused("No active Quick Look session");
    if (current->backend == "builtin")
        return builtin(std::nullopt);
    auto local = local_preview_paths(paths);
    if (local.empty())
        return refused("No existing local path in selection");
    auto* native = m_host->native_provider();
    // The old preview is closed before the new one opens, and a failure to close does not stop the
    // switch.
    if (native)
        (void)native->close();
    auto opened = native ? native->open(local.front()) : Result<void>(Error { NO_NATIVE });
    if (!opened) {
        // The old preview was told to close and the new one did not open, so no session may
        // remain.
        clear_session();
        return refused(opened.error().message);
    }
    return shown("quicklook");
}

PreviewBridgeResult PreviewBridge::native_dismiss()
{
    // Closes even when no session is recorded; the result then names "none".
    if (auto* native = m_host->native_provider())
        (void)native->close();
    auto current = session();
    clear_session();
    return closed(current ? current->backend : "none");
}

} // namespace qf::preview_bridge
