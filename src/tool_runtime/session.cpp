#include "tool_runtime/session.h"

#include "common/json_full.h"
#include "common/text.h"
#include "managed_dependency/sidecar.h"
#include "tool_runtime/gateway.h"

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace qf::tool_runtime {

namespace {

std::optional<std::uint32_t> parse_part(std::string_view part)
{
    if (part.starts_with('+'))
        part.remove_prefix(1);
    if (part.empty())
        return std::nullopt;
    for (char c : part)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::uint32_t value = 0;
    auto parsed = std::from_chars(part.data(), part.data() + part.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != part.data() + part.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<DottedVersion> parse_dotted_version(std::string_view text)
{
    std::uint32_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if (dot == std::string_view::npos && i < 2)
            return std::nullopt;
        auto piece = text.substr(0, dot);
        auto value = parse_part(piece);
        if (!value)
            return std::nullopt;
        parts[i] = *value;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return DottedVersion { parts[0], parts[1], parts[2] };
}

Result<void> gateway_version_in_range(
    std::optional<std::string> const& version, std::optional<extension_host::GatewayCompat> const& compat)
{
    if (!compat || !version)
        return {};
    auto trimmed = std::string(trim_unicode_space(*version));
    if (trimmed.empty())
        return {};
    auto parsed = parse_dotted_version(trimmed);
    if (!parsed)
        return {};
    auto low = parse_dotted_version(compat->min_version);
    auto high = parse_dotted_version(compat->max_version);
    if (!low || !high || *parsed < *low || *high < *parsed)
        return Error { "gatewayCompat mismatch: version " + trimmed + " not in [" + compat->min_version + ", "
            + compat->max_version + "]" };
    return {};
}

Result<void> check_gateway_compat(
    extension_host::PackRegistry& packs, std::optional<std::string> const& version)
{
    auto pack = find_tool_runtime_pack(packs);
    if (!pack)
        return {};
    auto manifest = extension_host::read_pack_manifest(path_from_utf8(pack->install_path));
    if (!manifest)
        return {};
    return gateway_version_in_range(version, manifest->gateway_compat);
}

namespace {

struct OpenSession {
    McpHttpClient client;
    std::optional<std::string> version; // the one the range was checked against
};

// What a kept session was opened for; another value of any part needs a new session.
struct SessionKey {
    std::string config_dir;
    std::string endpoint;
    std::string token;
    bool operator==(SessionKey const&) const = default;
};

} // namespace

// One gateway session and the calls that use it. Its fields are guarded by the cache's mutex, except
// `session`, which is set before the session is shared and only read afterwards.
struct SharedSession {
    SharedSession(SessionKey key_, OpenSession session_, std::chrono::steady_clock::time_point opened_)
        : key(std::move(key_))
        , session(std::move(session_))
        , opened(opened_)
    {
    }
    SessionKey key;
    OpenSession session;
    std::chrono::steady_clock::time_point opened;
    int users { 1 }; // the calls running in it
    bool retired { false }; // no further call takes it
    bool close_needed { true }; // the server may still hold it: ended with DELETE when the last call leaves
};

namespace {

// How a call leaves its session.
enum class Leave {
    Keep,
    Close, // ended here: the server is told
    Drop, // the server has ended it or cannot be reached: nothing to tell
};

} // namespace

// The session the commands of one table share. Calls that run at the same time use it together; while
// one call opens it, the others wait for that opening instead of opening sessions of their own. A session
// that is replaced (too old, another address or token, a failed call) is ended on the server with DELETE
// once the last call in it has finished. Nothing here is done under the lock but bookkeeping: opening and
// closing are the callers' work.
class SessionCache {
public:
    // What claim hands a call: a session to use, or the task of opening one (`opener`: the others wait
    // for it), or the failure of the opening it waited for. `to_close` are sessions it must end first.
    struct Claim {
        std::shared_ptr<SharedSession> session;
        bool opener { false };
        std::optional<Error> failed;
        std::vector<std::shared_ptr<SharedSession>> to_close;
    };

    Claim claim(SessionKey const& key)
    {
        Claim claim;
        std::unique_lock lock(m_mutex);
        while (true) {
            if (m_current) {
                if (m_current->key == key
                    && std::chrono::steady_clock::now() - m_current->opened < TOOL_RUNTIME_SESSION_TTL) {
                    ++m_current->users;
                    claim.session = m_current;
                    return claim;
                }
                if (auto unused = retire_current(Leave::Close))
                    claim.to_close.push_back(std::move(unused));
            }
            if (!m_opening) {
                m_opening = true;
                claim.opener = true;
                return claim;
            }
            // Another call is opening a session: wait for it. An opening is bounded by its requests'
            // time-outs; past this cap the call opens a session for itself, which is closed after it.
            auto generation = m_generation;
            if (!m_changed.wait_for(lock, OPENING_WAIT, [&] { return m_generation != generation; }))
                return claim;
            if (m_failed && m_failed->first == key) {
                claim.failed = m_failed->second;
                return claim;
            }
        }
    }

    // The opener's session becomes the shared one (it is the opener's call's own while it runs).
    void opened(std::shared_ptr<SharedSession> const& session)
    {
        {
            std::scoped_lock lock(m_mutex);
            m_opening = false;
            ++m_generation;
            m_failed.reset();
            m_current = session;
        }
        m_changed.notify_all();
    }

    void opening_failed(SessionKey const& key, Error const& error)
    {
        {
            std::scoped_lock lock(m_mutex);
            m_opening = false;
            ++m_generation;
            m_failed = { key, error };
        }
        m_changed.notify_all();
    }

    // A call has finished in `session`; the session to end now, when this was its last call.
    std::shared_ptr<SharedSession> leave(std::shared_ptr<SharedSession> const& session, Leave how)
    {
        std::scoped_lock lock(m_mutex);
        --session->users;
        if (how != Leave::Keep && !session->retired) {
            session->retired = true;
            session->close_needed = how == Leave::Close;
            if (m_current == session)
                m_current.reset();
        }
        if (session->retired && session->users == 0 && session->close_needed)
            return session;
        return nullptr;
    }

    // The program exits: the kept session is taken out of use; answered when no call uses it (a call still
    // in it ends it when it leaves).
    std::shared_ptr<SharedSession> take_kept()
    {
        std::scoped_lock lock(m_mutex);
        if (!m_current)
            return nullptr;
        return retire_current(Leave::Close);
    }

private:
    static constexpr std::chrono::minutes OPENING_WAIT { 3 };

    // Takes the current session out of use; answers it when no call uses it any longer.
    std::shared_ptr<SharedSession> retire_current(Leave how)
    {
        auto session = std::exchange(m_current, nullptr);
        session->retired = true;
        session->close_needed = how == Leave::Close;
        return session->users == 0 && session->close_needed ? session : nullptr;
    }

    std::mutex m_mutex; // Guards everything below and the bookkeeping fields of every SharedSession.
    std::condition_variable m_changed; // an opening ended
    std::shared_ptr<SharedSession> m_current;
    bool m_opening { false };
    std::uint64_t m_generation { 0 }; // counts the openings that ended
    std::optional<std::pair<SessionKey, Error>> m_failed; // the last opening, when it failed
};

namespace {

Result<OpenSession> open_session(GatewayCommands const& gateway, std::filesystem::path const& config_dir)
{
    auto const& host = gateway.host;
    auto pack = find_tool_runtime_pack(host.packs);
    if (!pack || pack->state != extension_host::PackState::Enabled)
        return Error { "tool_runtime_disabled" };
    QF_TRY(ensure_tool_gateway(host, gateway.sidecars, config_dir));
    auto base_url = tool_runtime_base_url(config_dir);
    auto health = managed_dependency::gateway_health_check(host.http, base_url);
    auto token = QF_TRY(tool_manager_http_token(tool_manager_runtime_dir(host.info)));
    auto client = QF_TRY(mcp_initialize(gateway.mcp, base_url, token));
    std::optional<std::string> version;
    if (health)
        version = health->version ? health->version : client.server_version();
    else
        version = client.server_version();
    QF_TRY_VOID(check_gateway_compat(host.packs, version));
    return OpenSession { std::move(client), std::move(version) };
}

std::optional<SessionKey> session_key(
    managed_dependency::DependencyHost const& host, std::filesystem::path const& config_dir)
{
    auto token = tool_manager_http_token(tool_manager_runtime_dir(host.info));
    if (!token)
        return std::nullopt;
    return SessionKey { path_to_utf8(config_dir), mcp_endpoint_url(tool_runtime_base_url(config_dir)),
        *token };
}

// Best effort: a session the server no longer knows, or a gateway that is gone, has nothing to end.
void end_sessions(std::vector<std::shared_ptr<SharedSession>> const& sessions)
{
    for (auto const& session : sessions)
        (void)session->session.client.close();
}

bool pack_enabled(GatewayCommands const& gateway)
{
    auto pack = find_tool_runtime_pack(gateway.host.packs);
    return pack && pack->state == extension_host::PackState::Enabled;
}

} // namespace

std::shared_ptr<SessionCache> make_kept_session() { return std::make_shared<SessionCache>(); }

void end_kept_session(SessionCache& sessions)
{
    if (auto kept = sessions.take_kept())
        (void)kept->session.client.close(MCP_EXIT_CLOSE_TIMEOUT);
}

GatewayCommands gateway_commands(managed_dependency::DependencyHost host, std::string client_version,
    SidecarHost sidecars, std::shared_ptr<SessionCache> sessions)
{
    McpContext mcp { host.http, std::move(client_version) };
    return { host, std::move(mcp), std::move(sidecars),
        sessions ? std::move(sessions) : make_kept_session() };
}

Result<McpHttpClient> connect_tool_runtime(
    GatewayCommands const& gateway, std::filesystem::path const& config_dir)
{
    auto opened = QF_TRY(open_session(gateway, config_dir));
    return std::move(opened.client);
}

Result<Json> call_in_tool_runtime_session(GatewayCommands const& gateway,
    std::filesystem::path const& config_dir, std::function<Result<Json>(McpHttpClient&)> const& call)
{
    // A disabled pack refuses before anything is sent; its session stays for when it is enabled again.
    if (!pack_enabled(gateway))
        return Error { "tool_runtime_disabled" };
    auto& cache = *gateway.sessions;
    auto key = session_key(gateway.host, config_dir);
    if (!key) {
        // No token: opening fails with the reason (one written meanwhile gets a session of this call's own).
        auto own = QF_TRY(open_session(gateway, config_dir));
        auto answer = call(own.client);
        (void)own.client.close();
        return answer;
    }

    for (int attempt = 0;; ++attempt) {
        auto claim = cache.claim(*key);
        end_sessions(claim.to_close);
        if (claim.failed)
            return *claim.failed;
        auto session = claim.session;
        bool fresh = !session;
        if (fresh) {
            auto opened_at = std::chrono::steady_clock::now();
            auto opened = open_session(gateway, config_dir);
            if (!opened) {
                if (claim.opener)
                    cache.opening_failed(*key, opened.error());
                return opened.error();
            }
            session = std::make_shared<SharedSession>(*key, std::move(opened).value(), opened_at);
            if (claim.opener)
                cache.opened(session);
            else
                session->retired = true; // a session of this call's own, ended after it
        } else if (auto compat = check_gateway_compat(gateway.host.packs, session->session.version);
                   !compat) {
            (void)cache.leave(session, Leave::Keep);
            return compat.error();
        }

        auto client = session->session.client; // this call's own handle on the session
        auto answer = call(client);
        auto failure = client.last_failure();
        // A tool's own error leaves the session as it was; any other failure ends it.
        auto how = answer || failure == McpFailure::None                               ? Leave::Keep
            : failure == McpFailure::SessionGone || failure == McpFailure::Unreachable ? Leave::Drop
                                                                                       : Leave::Close;
        if (auto last = cache.leave(session, how))
            end_sessions({ last });
        if (how != Leave::Drop || fresh || attempt > 0)
            return answer;
        // Not run by the gateway: made again in a new session, which starts the gateway when it is down.
    }
}

Result<Json> mcp_list_tools(McpHttpClient& client, std::optional<std::string> const& kind)
{
    Json arguments = Json::object();
    if (kind) {
        auto trimmed = trim_unicode_space(*kind);
        if (!trimmed.empty())
            arguments["kind"] = std::string(trimmed);
    }
    return mcp_tools_call(client, "list_tools", arguments);
}

Result<Json> mcp_list_capabilities(
    McpHttpClient& client, std::string const& tool_id, std::optional<bool> refresh)
{
    Json arguments { { "tool_id", tool_id } };
    if (refresh)
        arguments["refresh"] = *refresh;
    return mcp_tools_call(client, "list_capabilities", arguments);
}

Json call_capability_arguments(CapabilityCall const& call)
{
    Json arguments = Json::object();
    if (call.allow_destructive)
        arguments["allowDestructive"] = *call.allow_destructive;
    arguments["arguments"] = call.arguments ? *call.arguments : Json::object();
    arguments["capability_id"] = call.capability_id;
    if (call.execute)
        arguments["execute"] = *call.execute;
    arguments["tool_id"] = call.tool_id;
    return arguments;
}

Result<Json> mcp_call_capability(McpHttpClient& client, CapabilityCall const& call)
{
    return mcp_tools_call(client, "call_capability", call_capability_arguments(call));
}

} // namespace qf::tool_runtime
