#include "tool_runtime/session.h"

#include "common/json_full.h"
#include "common/text.h"
#include "managed_dependency/sidecar.h"
#include "tool_runtime/gateway.h"

#include <charconv>
#include <mutex>
#include <utility>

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

struct KeptSession {
    SessionKey key;
    OpenSession session;
    std::chrono::steady_clock::time_point opened;
};

} // namespace

// The session kept for the next call of the table's commands; taken out while a call uses it.
class SessionCache {
public:
    std::optional<KeptSession> take()
    {
        std::scoped_lock lock(m_mutex);
        return std::exchange(m_kept, std::nullopt);
    }
    void keep(KeptSession session)
    {
        std::scoped_lock lock(m_mutex);
        m_kept = std::move(session);
    }

private:
    std::mutex m_mutex; // Guards m_kept.
    std::optional<KeptSession> m_kept;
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

// The kept session when it is still valid for this call (it is taken out: calls never share a client).
std::optional<KeptSession> take_kept(GatewayCommands const& gateway, std::filesystem::path const& config_dir)
{
    auto kept = gateway.sessions->take();
    if (!kept || std::chrono::steady_clock::now() - kept->opened >= TOOL_RUNTIME_SESSION_TTL)
        return std::nullopt;
    auto pack = find_tool_runtime_pack(gateway.host.packs);
    if (!pack || pack->state != extension_host::PackState::Enabled)
        return std::nullopt;
    auto key = session_key(gateway.host, config_dir);
    if (!key || !(*key == kept->key))
        return std::nullopt;
    return kept;
}

} // namespace

GatewayCommands gateway_commands(
    managed_dependency::DependencyHost host, std::string client_version, SidecarHost sidecars)
{
    McpContext mcp { host.http, std::move(client_version) };
    return { host, std::move(mcp), std::move(sidecars), std::make_shared<SessionCache>() };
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
    if (auto kept = take_kept(gateway, config_dir)) {
        QF_TRY_VOID(check_gateway_compat(gateway.host.packs, kept->session.version));
        auto answer = call(kept->session.client);
        auto failure = kept->session.client.last_failure();
        if (answer || failure == McpFailure::None) { // a tool's own error leaves the session as it was
            gateway.sessions->keep(std::move(*kept));
            return answer;
        }
        if (failure != McpFailure::SessionGone && failure != McpFailure::Unreachable)
            return answer;
        // Not run by the gateway: made again in a new session, which starts the gateway when it is down.
    }
    auto opened = std::chrono::steady_clock::now();
    auto session = QF_TRY(open_session(gateway, config_dir));
    auto answer = call(session.client);
    if (answer || session.client.last_failure() == McpFailure::None) {
        if (auto key = session_key(gateway.host, config_dir))
            gateway.sessions->keep(KeptSession { std::move(*key), std::move(session), opened });
    }
    return answer;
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
