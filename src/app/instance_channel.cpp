/*
 * Carries one request from a later start to the running instance over a Unix stream socket. On the
 * listening end a thread polls the socket and a wake pipe, takes one connection at a time, checks
 * the peer's user id, reads lines up to the raise line, parses them, runs the handler and then
 * answers. The asking end connects with retries, writes those lines and waits for the answer, all
 * under one deadline. It first applies the parser's folder and token checks, so one bad entry does
 * not cost the whole request.
 */
#include "app/instance_channel.h"

#include "common/json_full.h"
#include "common/text.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qf::app {

namespace {

constexpr std::string_view RAISE = "raise";
constexpr std::string_view OPEN = "open ";
constexpr size_t MAX_TOKEN = 255;
// A whole request: the folders' lines (a JSON string may be six times the name's bytes) and the raise line.
constexpr size_t MAX_REQUEST = MAX_REQUEST_FOLDERS * (OPEN.size() + 6 * MAX_REQUEST_FOLDER_BYTES + 3) + 512;
// How long the listener waits for a connected peer's line before it drops the connection.
constexpr int PEER_LINE_MS = 2000;

Result<sockaddr_un> socket_address(std::filesystem::path const& socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const& text = socket.native();
    // `sun_path` must also hold the terminating NUL, which the copy below includes, so with
    // Linux's 108 bytes a path of 107 is the longest that passes.
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return Error { "single-instance socket path too long: " + text };
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool token_is_plain(std::string_view token)
{
    if (token.empty() || token.size() > MAX_TOKEN)
        return false;
    // The range leaves out the space and the line feed, so a token can neither end the raise line
    // early nor look like two words.
    for (char c : token)
        if (c < 0x21 || c > 0x7e)
            return false;
    return true;
}

// Milliseconds left until `deadline`, at least 0.
int remaining_ms(std::chrono::steady_clock::time_point deadline)
{
    auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The clamp matters because poll takes a negative timeout as no limit at all. The cast above
    // truncates, so 0.9 ms left already counts as 0.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Appends what the peer sends next to `text`; false when nothing comes in the time left or the peer has
// closed.
bool receive_more(int fd, std::chrono::steady_clock::time_point deadline, std::string& text)
{
    while (true) {
        pollfd in { fd, POLLIN, 0 };
        int ready = ::poll(&in, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        std::array<char, 4096> buffer {};
        auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.append(buffer.data(), static_cast<size_t>(n));
        return true;
    }
}

// Reads lines until one begins with "raise", within the time left and the request's size; nullopt when
// the peer sends no such line in time or a line that belongs to no request. The raise line comes last.
std::optional<std::vector<std::string>> read_request(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string text;
    size_t line_start = 0; // the first line not looked at yet
    std::vector<std::string> lines;
    while (text.size() <= MAX_REQUEST && receive_more(fd, deadline, text)) {
        // One read may bring several lines or part of one, so the search resumes at `line_start`.
        // For `open "/a"` and then `raise`, the line feed at 9 moves it to 10, and the one at 15
        // ends the request; bytes after that are ignored.
        for (auto end = text.find('\n', line_start); end != std::string::npos;
             end = text.find('\n', line_start)) {
            lines.push_back(text.substr(line_start, end - line_start));
            line_start = end + 1;
            if (lines.back().starts_with(RAISE))
                return lines;
            // The raise line was tested first, so 64 folder lines and a raise line as the 65th
            // pass, while a 65th folder line is refused.
            if (!lines.back().starts_with(OPEN) || lines.size() > MAX_REQUEST_FOLDERS)
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// The answer line, up to its line feed.
std::optional<std::string> read_answer(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string line;
    while (line.size() <= 64 && receive_more(fd, deadline, line)) {
        if (auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            return line;
        }
    }
    return std::nullopt;
}

// A folder line's name: a JSON string of an absolute path within the limits.
std::optional<std::string> folder_of(std::string_view line)
{
    if (!line.starts_with(OPEN))
        return std::nullopt;
    auto parsed = Json::parse(line.substr(OPEN.size()), nullptr, false);
    if (!parsed.is_string())
        return std::nullopt;
    auto folder = parsed.get<std::string>();
    // The length is that of the decoded name, not of its JSON text. JSON can spell a NUL as an
    // escape, and C file calls would cut the path there.
    if (folder.empty() || folder.front() != '/' || folder.size() > MAX_REQUEST_FOLDER_BYTES
        || folder.find('\0') != std::string::npos)
        return std::nullopt;
    return folder;
}

// The request of `lines` (folder lines, then the raise line); nullopt when any line is not well formed.
std::optional<RaiseRequest> parse_request(std::vector<std::string> const& lines)
{
    if (lines.empty() || lines.size() > MAX_REQUEST_FOLDERS + 1)
        return std::nullopt;
    RaiseRequest request;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        auto folder = folder_of(lines[i]);
        if (!folder)
            return std::nullopt;
        request.folders.push_back(std::move(*folder));
    }
    // Relies on read_request, whose last line begins with the raise word; substr would throw on a
    // shorter one. `raise abc` gives the token `abc`, plain `raise` gives none, and `raised` or a
    // lone trailing space fails the request.
    std::string_view rest = std::string_view(lines.back()).substr(RAISE.size());
    if (!rest.empty()) {
        if (rest.front() != ' ' || !token_is_plain(rest.substr(1)))
            return std::nullopt;
        request.startup_token = std::string(rest.substr(1));
    }
    return request;
}

bool send_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        // send may take only part of the text, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed peer into an error here instead of a SIGPIPE.
        auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool peer_is_this_user(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

} // namespace

std::filesystem::path instance_socket_path(std::filesystem::path const& lock_path)
{
    auto socket = lock_path;
    socket.replace_extension(".sock");
    return socket;
}

Result<std::unique_ptr<InstanceListener>> InstanceListener::start(
    std::filesystem::path socket, Handler handler)
{
    auto address = QF_TRY(socket_address(socket));
    std::unique_ptr<InstanceListener> listener(new InstanceListener);
    listener->m_socket = std::move(socket);
    listener->m_handler = std::move(handler);
    listener->m_listen.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener->m_listen.valid())
        return Error { "single-instance socket: " + os_error_text(errno) };
    // Only the holder of the single-instance lock gets here, so a file at the path is a dead primary's.
    ::unlink(listener->m_socket.c_str());
    if (::bind(listener->m_listen.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        return Error { "single-instance socket " + listener->m_socket.string() + ": "
            + os_error_text(errno) };
    // The mode is set between bind and listen because a connect to a socket that does not listen
    // yet is refused: no peer gets in while the file still has its umask mode. The asking side
    // treats that refusal as a reason to retry.
    if (::chmod(listener->m_socket.c_str(), 0600) != 0 || ::listen(listener->m_listen.get(), 8) != 0) {
        // Taken before unlink, which may overwrite errno.
        auto failure = os_error_text(errno);
        ::unlink(listener->m_socket.c_str());
        return Error { "single-instance socket " + listener->m_socket.string() + ": " + failure };
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        auto failure = os_error_text(errno);
        ::unlink(listener->m_socket.c_str());
        return Error { "single-instance socket: " + failure };
    }
    listener->m_wake_read.reset(wake[0]);
    listener->m_wake_write.reset(wake[1]);
    auto* self = listener.get();
    // Started last, so serve finds the fields it uses already set. The raw pointer stays valid
    // because the destructor joins the thread before the members go.
    listener->m_thread = std::jthread([self](std::stop_token stop) { self->serve(stop); });
    return listener;
}

InstanceListener::~InstanceListener()
{
    if (m_thread.joinable()) {
        // serve waits in poll without a timeout and would not notice the stop request alone; the
        // byte wakes it. A request being answered is finished first, so join may wait for the
        // handler.
        m_thread.request_stop();
        char byte = 0;
        (void)!::write(m_wake_write.get(), &byte, 1);
        m_thread.join();
    }
    ::unlink(m_socket.c_str());
}

void InstanceListener::serve(std::stop_token const& stop)
{
    while (!stop.stop_requested()) {
        std::array<pollfd, 2> fds { pollfd { m_listen.get(), POLLIN, 0 },
            pollfd { m_wake_read.get(), POLLIN, 0 } };
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        // The listening socket is non-blocking, so a peer that left after poll makes accept4 fail
        // at once; a blocking call here would keep the thread from seeing the wake pipe.
        UniqueFd connection(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.valid())
            answer(std::move(connection));
    }
}

void InstanceListener::answer(UniqueFd connection) const
{
    if (!peer_is_this_user(connection.get()))
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PEER_LINE_MS);
    auto lines = read_request(connection.get(), deadline);
    auto request = lines ? parse_request(*lines) : std::nullopt;
    if (!request)
        return;
    // The handler returns before the answer goes out, so a slow one can use up the asking side's
    // time and make it report a failure. It runs on this thread and must not destroy the listener,
    // whose destructor joins it.
    m_handler(*request);
    (void)send_all(connection.get(), "ok\n");
}

std::string startup_token_from_environment()
{
    for (char const* name : { "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID" }) {
        char const* value = std::getenv(name);
        if (value && token_is_plain(value))
            return value;
    }
    return {};
}

Result<void> ask_primary_to_raise(
    std::filesystem::path const& socket, RaiseRequest const& request, std::chrono::milliseconds cap)
{
    auto address = QF_TRY(socket_address(socket));
    auto deadline = std::chrono::steady_clock::now() + cap;
    UniqueFd connection;
    while (true) {
        connection.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection.valid())
            return Error { "single-instance socket: " + os_error_text(errno) };
        if (::connect(connection.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0)
            break;
        int failure = errno;
        // A primary that holds the lock but does not listen yet: try again shortly.
        bool not_yet = failure == ENOENT || failure == ECONNREFUSED || failure == EAGAIN;
        if (!not_yet || remaining_ms(deadline) == 0)
            return Error { "single-instance socket " + socket.string() + ": " + os_error_text(failure) };
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string text;
    size_t folders = 0;
    for (auto const& folder : request.folders) {
        if (folders == MAX_REQUEST_FOLDERS)
            break;
        // dump throws on text that is not UTF-8, so such a name is skipped before it.
        if (!is_valid_utf8(folder))
            continue;
        auto line = std::string(OPEN) + Json(folder).dump();
        // The listener's own check: one folder line it refuses would drop the whole request, so
        // only that folder is left out here.
        if (!folder_of(line))
            continue;
        text += line + "\n";
        ++folders;
    }
    text += RAISE;
    if (token_is_plain(request.startup_token))
        text += " " + request.startup_token;
    if (!send_all(connection.get(), text + "\n"))
        return Error { "single-instance socket " + socket.string() + ": " + os_error_text(errno) };
    // Uses the deadline set before connecting, so time spent on retries is taken from this wait.
    auto answer = read_answer(connection.get(), deadline);
    if (!answer || *answer != "ok")
        return Error { "the running instance did not answer" };
    return {};
}

} // namespace qf::app
