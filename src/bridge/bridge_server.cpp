#include "bridge/bridge_server.h"

#include "app/register_all.h"
#include "common/app_paths.h"
#include "common/base64.h"
#include "common/json_full.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "ipc/answer_text.h"
#include "ipc/command_table.h"
#include "ipc/invoke.h"
#include "shell/assets.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <httplib.h>
#include <list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace qf::bridge {

namespace {

// Reads the token from the printed address's fragment into a session cookie for this port, then reloads
// without the fragment. Served (with 401) to every request that carries no valid token.
constexpr std::string_view HANDSHAKE_SCRIPT
    = "(function(){var m=/[#&]token=([0-9a-f]{16,128})/.exec(location.hash);if(!m)return;"
      "document.cookie='qfd_bridge_'+location.port+'='+m[1]+'; path=/; SameSite=Strict';"
      "location.replace(location.pathname+location.search);})();";

constexpr size_t MAX_QUEUED_EVENTS = 4096;
// Connections served at once, each on a thread of its own; event streams among them.
constexpr size_t MAX_CONNECTION_THREADS = 256;
constexpr size_t MAX_EVENT_STREAMS = 32;
// A client that sends nothing for this long (while its request's header or body is read, or between
// requests on a kept-alive connection) is dropped, so its thread is free again.
constexpr time_t READ_TIMEOUT_SECONDS = 5;
constexpr time_t IDLE_TIMEOUT_SECONDS = 3;

// The server's connection threads: a connection is handed to an idle thread, or to a new one while there
// are fewer than the cap. An event stream or a slow client then holds only its own thread and never the
// one that a command (file_ops_cancel among them) needs.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> job) override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_jobs.push_back(std::move(job));
            if (m_idle < m_jobs.size() && m_threads.size() < MAX_CONNECTION_THREADS)
                m_threads.emplace_back([this] { work(); });
        }
        m_wake.notify_one();
    }

    void shutdown() override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                ++m_idle;
                m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                --m_idle;
                if (m_jobs.empty())
                    return; // stopping, nothing left
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_idle { 0 };
    bool m_stopping { false };
};

std::string handshake_policy()
{
    auto digest = sha256(HANDSHAKE_SCRIPT);
    return "default-src 'none'; script-src 'sha256-"
        + base64_encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()))
        + "'; frame-ancestors 'none'";
}

std::string handshake_page()
{
    return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quenfold "
           "bridge</title></head>"
           "<body><p>Open the address that qfd-bridge printed; it ends in #token=&hellip;</p><script>"
        + std::string(HANDSHAKE_SCRIPT) + "</script></body></html>";
}

bool equal_constant_time(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string cookie_value(std::string const& header, std::string const& name)
{
    std::string_view rest = header;
    while (!rest.empty()) {
        auto end = rest.find(';');
        auto part = trim_view(rest.substr(0, end));
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return {};
}

// Whether the request's Accept-Encoding takes brotli: a "br" token whose quality is not zero.
bool accepts_brotli(httplib::Request const& request)
{
    auto const header = request.get_header_value("Accept-Encoding");
    std::string_view rest = header;
    while (!rest.empty()) {
        auto end = rest.find(',');
        auto item = trim_view(rest.substr(0, end));
        auto params = item.find(';');
        if (trim_view(item.substr(0, params)) == "br") {
            if (params == std::string_view::npos)
                return true;
            auto q = trim_view(item.substr(params + 1));
            return !(q.starts_with("q=0") && q.find_first_not_of("0.", 2) == std::string_view::npos);
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// Sends a body as it is. httplib compresses a plain body whenever the client accepts it; a body with a
// known length from a content provider it sends untouched. On loopback compressing costs far more time
// than it saves: a 100,000-entry listing took seconds to compress and a fraction of one to send.
void send_as_is(httplib::Response& response, std::shared_ptr<std::string const> body, std::string const& mime)
{
    auto size = body->size();
    if (size == 0) {
        response.set_content(std::string(), mime); // an empty body is never compressed
        return;
    }
    response.set_content_provider(size, mime, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
    });
}

// The server's end of the connection a request came in on: the socket of this process whose own and peer
// addresses are the request's. -1 when there is none (the request has gone already).
int connection_socket(httplib::Request const& request)
{
    in_addr local {}, peer {};
    if (::inet_pton(AF_INET, request.local_addr.c_str(), &local) != 1
        || ::inet_pton(AF_INET, request.remote_addr.c_str(), &peer) != 1)
        return -1;
    auto same = [](sockaddr_in const& address, in_addr host, int port) {
        return address.sin_family == AF_INET && address.sin_addr.s_addr == host.s_addr
            && ntohs(address.sin_port) == port;
    };
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        auto name = entry.path().filename().string();
        int fd = -1;
        auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), fd);
        if (parsed != std::errc() || end != name.data() + name.size())
            continue;
        sockaddr_in own {}, other {};
        socklen_t size = sizeof own;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) != 0
            || !same(own, local, request.local_port))
            continue;
        size = sizeof other;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&other), &size) == 0
            && same(other, peer, request.remote_port))
            return fd;
    }
    return -1;
}

// One page's event stream: the events not yet written, and what wakes its writer.
struct Subscriber {
    std::deque<std::string> queue; // guarded by Impl::mutex
    UniqueFd wake { ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) }; // counts the wake-ups since the writer looked

    void signal() const
    {
        std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }
};

std::string envelope(Result<Json> answer)
{
    if (answer.has_value())
        return R"({"ok":true,"value":)" + ipc::answer_text(answer.value()) + "}";
    return R"({"ok":false,"error":)" + dump_compact(ipc::error_value(answer.error())) + "}";
}

} // namespace

struct BridgeServer::Impl {
    httplib::Server server;
    std::thread listener;
    std::atomic<bool> listen_ended { false };
    int port { 0 };
    std::string token;

    std::chrono::milliseconds keep_alive { std::chrono::seconds(15) };

    std::mutex mutex; // Guards subscribers, their queues and stopping.
    std::list<std::shared_ptr<Subscriber>> subscribers;
    bool stopping { false };

    // Wakes every stream's writer (after the lock is released: the wake-up is a write).
    void signal_all()
    {
        std::vector<std::shared_ptr<Subscriber>> woken;
        {
            std::scoped_lock lock(mutex);
            woken.assign(subscribers.begin(), subscribers.end());
        }
        for (auto const& subscriber : woken)
            subscriber->signal();
    }

    bool authorised(httplib::Request const& request) const
    {
        auto auth = request.get_header_value("Authorization");
        if (auth.starts_with("Bearer ") && equal_constant_time(auth.substr(7), token))
            return true;
        auto cookie = cookie_value(request.get_header_value("Cookie"), "qfd_bridge_" + std::to_string(port));
        return !cookie.empty() && equal_constant_time(cookie, token);
    }

    // Empty when the request may go on; otherwise the reason for refusing it with 403.
    std::string foreign_reason(httplib::Request const& request) const
    {
        auto host = request.get_header_value("Host");
        auto const suffix = ":" + std::to_string(port);
        if (host != "127.0.0.1" + suffix && host != "localhost" + suffix)
            return "host not allowed";
        if (request.has_header("Origin") && request.get_header_value("Origin") != "http://" + host)
            return "origin not allowed";
        if (request.get_header_value("Sec-Fetch-Site") == "cross-site")
            return "cross-site request refused";
        return {};
    }

    void serve_ipc(httplib::Request const& request, httplib::Response& response)
    {
        auto name = request.path.substr(std::string_view("/ipc/").size());
        Json args = Json::object();
        if (!trim_view(request.body).empty()) {
            auto parsed = parse_json(request.body);
            if (!parsed) {
                response.status = 400;
                response.set_content(
                    envelope(Error { "invalid request: the body is not JSON" }), "application/json");
                return;
            }
            args = std::move(*parsed);
        }
        auto promise = std::make_shared<std::promise<ipc::Answer>>();
        auto future = promise->get_future();
        ipc::Invoke invoke;
        invoke.command = name;
        invoke.args = std::move(args);
        invoke.respond = [promise](ipc::Answer answer) { promise->set_value(std::move(answer)); };
        app::command_table().dispatch_or_reject(std::move(invoke));
        send_as_is(response, std::make_shared<std::string const>(envelope(future.get())), "application/json");
    }

    // A page's event stream. Its writer sleeps until an event, the stop or the keep-alive time comes, and
    // also wakes when the page closes the connection, so a reloaded page's old stream gives its slot back
    // at once instead of at the next write that fails.
    void serve_events(httplib::Request const& request, httplib::Response& response)
    {
        auto subscriber = std::make_shared<Subscriber>();
        std::list<std::shared_ptr<Subscriber>>::iterator mine;
        {
            std::scoped_lock lock(mutex);
            if (subscribers.size() >= MAX_EVENT_STREAMS || !subscriber->wake.valid()) {
                response.status = 503;
                response.set_content(
                    envelope(Error { "request refused: too many event streams" }), "application/json");
                return;
            }
            subscriber->queue.push_back(": connected\n\n");
            subscribers.push_front(subscriber);
            mine = subscribers.begin();
        }
        subscriber->signal();
        int const socket = connection_socket(request);
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, subscriber, socket](size_t, httplib::DataSink& sink) {
                pollfd watched[2] = { { subscriber->wake.get(), POLLIN, 0 }, { socket, POLLRDHUP, 0 } };
                int ready = ::poll(watched, socket >= 0 ? 2 : 1, static_cast<int>(keep_alive.count()));
                if (ready < 0 && errno != EINTR)
                    return false;
                if (ready > 0 && socket >= 0
                    && (watched[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
                    return false; // the page has gone
                std::uint64_t count = 0;
                (void)!::read(subscriber->wake.get(), &count, sizeof count);
                std::deque<std::string> batch;
                {
                    std::scoped_lock lock(mutex);
                    if (stopping)
                        return false;
                    batch.swap(subscriber->queue);
                }
                if (batch.empty())
                    batch.push_back(": keep-alive\n\n");
                for (auto const& chunk : batch) {
                    if (!sink.write(chunk.data(), chunk.size()))
                        return false;
                }
                return true;
            },
            [this, mine](bool) {
                std::scoped_lock lock(mutex);
                subscribers.erase(mine);
            });
    }

    // The embedded files are stored as brotli streams: a browser that takes brotli gets the stream as it is
    // stored, any other client the decoded file. Neither is compressed again.
    void serve_file(httplib::Request const& request, httplib::Response& response)
    {
        auto resolved = shell::embedded_assets().resolve(request.path);
        if (!resolved.file) {
            response.status = 500;
            response.set_content("no entry page", "text/plain");
            return;
        }
        response.set_header("Content-Security-Policy", std::string(shell::CONTENT_SECURITY_POLICY));
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Cache-Control", "no-store");
        response.set_header("Vary", "Accept-Encoding");
        auto const& file = *resolved.file;
        if (accepts_brotli(request)) {
            response.set_header("Content-Encoding", "br");
            auto stored = file.compressed;
            response.set_content_provider(stored.size(), std::string(resolved.mime),
                [stored](size_t offset, size_t length, httplib::DataSink& sink) {
                    return sink.write(reinterpret_cast<char const*>(stored.data()) + offset, length);
                });
            return;
        }
        auto body = shell::decode_file(file);
        if (!body) {
            response.status = 500;
            response.set_content(body.error().message, "text/plain");
            return;
        }
        send_as_is(
            response, std::make_shared<std::string const>(std::move(*body)), std::string(resolved.mime));
    }

    void install_routes()
    {
        server.new_task_queue = [] { return new ConnectionThreads(); };
        server.set_read_timeout(READ_TIMEOUT_SECONDS);
        server.set_write_timeout(READ_TIMEOUT_SECONDS);
        server.set_keep_alive_timeout(IDLE_TIMEOUT_SECONDS);
        // An answer goes out as its head and then its body; with Nagle's algorithm the body waited for the
        // client's delayed acknowledgement of the head, some 40 ms on most requests of a kept-alive
        // connection.
        server.set_tcp_nodelay(true);
        server.set_payload_max_length(64 * 1024 * 1024);
        server.set_pre_routing_handler([this](httplib::Request const& request, httplib::Response& response) {
            if (auto reason = foreign_reason(request); !reason.empty()) {
                response.status = 403;
                response.set_content(envelope(Error { "request refused: " + reason }), "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!authorised(request)) {
                response.status = 401;
                if (request.method == "GET") {
                    response.set_header("Content-Security-Policy", handshake_policy());
                    response.set_header("Cache-Control", "no-store");
                    response.set_content(handshake_page(), "text/html");
                } else {
                    response.set_content(
                        envelope(Error { "request refused: token required" }), "application/json");
                }
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Post(
            R"(/ipc/([A-Za-z0-9_]+))", [this](httplib::Request const& request, httplib::Response& response) {
                serve_ipc(request, response);
            });
        // The page's requests to the program's shell that a browser tab can be answered for: the
        // configuration folder's path.
        server.Post(
            R"(/shell/([A-Za-z.]+))", [](httplib::Request const& request, httplib::Response& response) {
                auto op = request.path.substr(std::string_view("/shell/").size());
                Result<Json> answer = Error { "unknown shell request " + op };
                if (op == "path.appConfigDir") {
                    auto folder = resolve_app_config_dir();
                    answer
                        = folder ? Result<Json>(Json(path_to_utf8(*folder))) : Result<Json>(folder.error());
                }
                response.set_content(envelope(std::move(answer)), "application/json");
            });
        server.Get("/events", [this](httplib::Request const& request, httplib::Response& response) {
            serve_events(request, response);
        });
        server.Get(R"(/.*)", [this](httplib::Request const& request, httplib::Response& response) {
            serve_file(request, response);
        });
    }
};

Result<std::string> random_token()
{
    unsigned char bytes[32];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        auto got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error { "cannot make a token: " + os_error_text(errno) };
        }
        filled += static_cast<size_t>(got);
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

BridgeServer::BridgeServer(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Result<std::unique_ptr<BridgeServer>> BridgeServer::start(Options options)
{
    auto impl = std::make_unique<Impl>();
    impl->token = options.token.empty() ? QF_TRY(random_token()) : options.token;
    impl->keep_alive = options.keep_alive;
    impl->install_routes();
    int port = options.port == 0 ? impl->server.bind_to_any_port("127.0.0.1")
                                 : (impl->server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0)
        return Error { "cannot listen on 127.0.0.1"
            + (options.port ? ":" + std::to_string(options.port) : "") };
    impl->port = port;
    auto* raw = impl.get();
    impl->listener = std::thread([raw] {
        raw->server.listen_after_bind();
        raw->listen_ended = true;
    });
    // stop() only ends a server whose loop runs, so the server is handed out once it does.
    while (!impl->server.is_running() && !impl->listen_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (impl->listen_ended) {
        impl->listener.join();
        return Error { "cannot serve on 127.0.0.1:" + std::to_string(port) };
    }
    return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

BridgeServer::~BridgeServer() { stop(); }

void BridgeServer::stop()
{
    {
        std::scoped_lock lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->signal_all();
    m_impl->server.stop();
    if (m_impl->listener.joinable())
        m_impl->listener.join();
}

int BridgeServer::port() const { return m_impl->port; }

std::string const& BridgeServer::token() const { return m_impl->token; }

std::string BridgeServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + "/#token=" + m_impl->token;
}

std::string BridgeServer::cookie_name() const { return "qfd_bridge_" + std::to_string(m_impl->port); }

void BridgeServer::broadcast(std::string const& name, Json const& payload)
{
    Json line = Json::object();
    line["event"] = name;
    line["payload"] = payload;
    auto chunk = "data: " + dump_compact(line) + "\n\n";
    {
        std::scoped_lock lock(m_impl->mutex);
        // A page that stops reading loses events beyond the cap instead of growing the queue without end.
        for (auto& subscriber : m_impl->subscribers) {
            if (subscriber->queue.size() < MAX_QUEUED_EVENTS)
                subscriber->queue.push_back(chunk);
        }
    }
    m_impl->signal_all();
}

} // namespace qf::bridge
