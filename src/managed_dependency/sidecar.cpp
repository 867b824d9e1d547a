/*
 * Probes, launches and stops a pack's sidecar, and works out the address it can listen on. Base
 * URLs are read in one place, and a taken port is moved by trying real binds on the following
 * ports. A launch goes from locating the program, through a detached spawn, to a small identity
 * file for the record, holding the pid and start ticks. Stopping reads that file back and kills
 * nothing unless file, given pid and running process agree. The identity file is the state that
 * links a launch to a later stop, so it must be written after each recorded start.
 */
#include "managed_dependency/sidecar.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/text.h"
#include "managed_dependency/records.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"

#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qf::managed_dependency {

namespace fs = std::filesystem;

namespace {

constexpr auto PROBE_TIMEOUT = std::chrono::seconds(2);

// With a working folder declared, program and current directory share it. Without one they differ:
// the program is looked for in "sidecar" under the pack, while the process runs in the pack folder
// itself.
fs::path sidecar_folder(
    fs::path const& pack_folder, std::optional<std::string> const& working_dir_rel, bool for_program)
{
    if (!is_blank(working_dir_rel))
        return pack_folder / path_from_utf8(trim_unicode_space(*working_dir_rel));
    return for_program ? pack_folder / "sidecar" : pack_folder;
}

// Accepts one leading plus sign and then digits alone: "+80" and "0080" give 80, while "", "+",
// "++80" and "-1" give none. Port 0 is accepted.
std::optional<std::uint16_t> parse_port(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned value = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // A very long number overflows and comes back as an error in parsed.ec. 70000 still fits
    // unsigned, so the 65535 limit must catch it before the cast would wrap it to 4464.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Writing, reading and deleting an identity all build the path here, so they agree on the file
// that belongs to an id.
fs::path identity_path(fs::path const& config_dir, std::string const& id)
{
    // A dotted folder: the listing of records never reads it (its name has no extension).
    return records_dir(config_dir) / ".processes" / path_from_utf8(id + ".json");
}

} // namespace

// Healthy means a status below 400 and a JSON object that says so, either by a "status" string or
// by "ok": true. Every other outcome is an Error, so a caller needs no further test of the reply.
Result<SidecarHealthReply> gateway_health_check(platform::HttpClient const& http, std::string const& base_url)
{
    std::string base(trim_unicode_space(base_url));
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return Error { "tool-runtime gateway base URL is empty" };
    platform::HttpRequest request;
    request.url = base + "/health";
    request.timeout = PROBE_TIMEOUT;
    request.connect_timeout = PROBE_TIMEOUT;
    request.max_body_bytes = 1024 * 1024;
    auto response = http.perform(request);
    if (!response.done())
        return Error { "tool-runtime gateway request failed (" + response.error + ")" };
    if (response.status >= 400)
        return Error { "tool-runtime gateway request failed (HTTP status " + std::to_string(response.status)
            + ")" };
    auto body = parse_json(response.body);
    if (!body)
        return Error { "tool-runtime gateway JSON decode failed (the reply is not valid JSON)" };
    if (body->is_object()) {
        auto status = body->find("status");
        if (status != body->end() && status->is_string()) {
            // A "status" string decides alone: {"status":"starting","ok":true} falls through to
            // the error at the end, because the "ok" flag is looked at only when "status" is
            // absent or not a string.
            auto text = status->get<std::string>();
            if (equals_ignore_ascii_case(text, "ok")) {
                // The reply keeps the service's own spelling, so "OK" stays "OK". A transport or
                // version of another type is left at its default instead of failing the probe.
                SidecarHealthReply reply { text, {}, {} };
                if (auto t = body->find("transport"); t != body->end() && t->is_string())
                    reply.transport = t->get<std::string>();
                if (auto v = body->find("version"); v != body->end() && v->is_string())
                    reply.version = v->get<std::string>();
                return reply;
            }
        } else if (auto ok = body->find("ok"); ok != body->end() && ok->is_boolean() && ok->get<bool>()) {
            SidecarHealthReply reply { "ok", {}, {} };
            if (auto t = body->find("transport"); t != body->end() && t->is_string())
                reply.transport = t->get<std::string>();
            if (auto v = body->find("version"); v != body->end() && v->is_string())
                reply.version = v->get<std::string>();
            return reply;
        }
    }
    // Valid JSON that is not an object, such as [], ends here too; the whole body goes into the
    // message.
    return Error { "tool-runtime gateway /health unexpected status: " + dump_compact(*body) };
}

std::optional<std::string> normalize_base_url(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    std::string value(trim_unicode_space(*text));
    while (!value.empty() && value.back() == '/')
        value.pop_back();
    if (value.empty())
        return std::nullopt;
    return value;
}

namespace {

struct BaseUrlParts {
    std::string prefix; // the scheme as written, "://" and the host
    std::string host; // as written, an IPv6 address in its brackets
    std::uint16_t port { 0 };
};

// The one reading of a record's base URL: the text before the first "://" is the scheme, the authority runs
// to the first "/", and only an explicit port counts. It is not the HTTP client's parse_http_url on
// purpose: a moved address is put back together from the scheme and host as written, and the stored
// format has its own answers ("http://:80" and "http://h:+80" name port 80, an address without a port
// names none) where that parser lower-cases, drops the brackets and fills in the scheme's port.
std::optional<BaseUrlParts> read_base_url(std::string const& url)
{
    auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return std::nullopt;
    auto rest = std::string_view(url).substr(scheme_end + 3);
    auto authority = rest.substr(0, rest.find('/'));
    if (authority.empty())
        return std::nullopt;
    std::string_view host;
    std::string_view port_text;
    // The colons inside the brackets belong to the address, so the port must follow directly after
    // "]:". "[::1]" alone has no port and gives none.
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos || close + 1 >= authority.size() || authority[close + 1] != ':')
            return std::nullopt;
        host = authority.substr(0, close + 1);
        port_text = authority.substr(close + 2);
    } else {
        // The last colon separates the port, so any earlier colon stays in the host.
        auto colon = authority.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    auto port = parse_port(port_text);
    if (!port)
        return std::nullopt;
    return BaseUrlParts { url.substr(0, scheme_end + 3) + std::string(host), std::string(host), *port };
}

} // namespace

std::optional<std::pair<std::string, std::uint16_t>> parse_base_url_host_port(std::string const& url)
{
    auto parts = read_base_url(url);
    if (!parts)
        return std::nullopt;
    return std::pair { std::move(parts->prefix), parts->port };
}

// Tests a port by binding and listening on it for a moment. The host must be a literal IPv4 or
// IPv6 address, with or without brackets; names are not looked up, so "localhost" answers false.
// The socket is closed again and nothing is reserved, so another process can take the port after a
// true answer.
bool port_is_free(std::string const& host, std::uint16_t port)
{
    auto first = host.find_first_not_of("[]");
    if (first == std::string::npos)
        return false;
    auto last = host.find_last_not_of("[]");
    auto address = host.substr(first, last - first + 1);
    sockaddr_storage storage {};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 && ::listen(fd, 128) == 0;
    ::close(fd);
    return free;
}

// Returns the address unchanged when it cannot be read, when its port is free, and also when no
// candidate is free, so an unchanged result does not prove that the port is available. If 8080 is
// taken, 8081 to 8112 are tried in order. A moved address drops the path.
std::string pick_free_port_url(std::string const& base_url)
{
    auto parts = read_base_url(base_url);
    if (!parts)
        return base_url;
    auto const& [prefix, host, port] = *parts;
    if (port_is_free(host, port))
        return base_url;
    // Counting in unsigned keeps 65535 + 1 from wrapping to port 0; from 65535 the loop simply
    // does not run.
    for (unsigned candidate = port + 1u; candidate <= 65535u && candidate <= port + 32u; ++candidate) {
        if (port_is_free(host, static_cast<std::uint16_t>(candidate)))
            return prefix + ":" + std::to_string(candidate);
    }
    return base_url;
}

std::optional<extension_host::SidecarContribution> resolve_sidecar_command(
    fs::path const& pack_folder, extension_host::SidecarContribution const& sidecar)
{
    auto folder = sidecar_folder(pack_folder, sidecar.working_dir_rel, true);
    // Just the last part of the command counts: "bin/server" is looked for as "server" directly in
    // the program folder.
    auto name = path_from_utf8(sidecar.command).filename();
    auto candidate = name.empty() ? folder / path_from_utf8(sidecar.command) : folder / name;
    // A missing file sets ec, which is how absence is noticed. Existence is all that is tested,
    // not whether the file can be executed.
    std::error_code ec;
    (void)fs::status(candidate, ec);
    if (ec)
        return std::nullopt;
    auto resolved = sidecar;
    resolved.command = path_to_utf8(candidate);
    return resolved;
}

Result<process::ProcessIdentity> spawn_sidecar(DependencyHost const& host, fs::path const& pack_folder,
    extension_host::SidecarContribution const& sidecar)
{
    process::SpawnOptions options;
    // With a shared runtime the interpreter is the program and the sidecar's command becomes its
    // first argument, ahead of the declared ones.
    if (sidecar.runtime.shared) {
        options.argv.push_back(sidecar.runtime.shared == extension_host::SharedRuntime::Python
                ? host.info.python_command()
                : host.info.node_command());
        options.argv.push_back(sidecar.command);
    } else {
        options.argv.push_back(sidecar.command);
    }
    options.argv.insert(options.argv.end(), sidecar.args.begin(), sidecar.args.end());
    if (trim_unicode_space(options.argv.front()).empty())
        return Error { "sidecar command is empty" };
    auto cwd = sidecar_folder(pack_folder, sidecar.working_dir_rel, false);
    options.cwd = cwd;
    for (auto const& [name, value] : sidecar.env) // std::map: ascending name order
        options.env_set.emplace_back(name, value);
    auto failed = [&](std::string const& reason) {
        return Error { "Failed to spawn sidecar '" + options.argv.front() + "' (cwd " + path_to_utf8(cwd)
            + "): " + reason };
    };
    // The start-up error names the program; the reason alone goes into our text.
    std::error_code ec;
    // Checked before the spawn, so a bad working folder is reported as such and no process is
    // started.
    if (!fs::is_directory(cwd, ec))
        return failed(os_error_text(ENOENT));
    auto started = process::spawn_detached(options);
    if (!started) {
        auto const& message = started.error().message;
        // Cuts the start-up error's own opening, since failed() already names the program. A
        // message that opens differently is used whole.
        auto prefix = "Failed to start " + options.argv.front() + ": ";
        return failed(message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message);
    }
    return *started;
}

// The identity is written after a successful start; a failed spawn returns early and leaves an
// earlier identity file as it was.
Result<std::uint32_t> spawn_recorded_sidecar(DependencyHost const& host, fs::path const& config_dir,
    std::string const& id, fs::path const& pack_folder, extension_host::SidecarContribution const& sidecar)
{
    auto identity = QF_TRY(spawn_sidecar(host, pack_folder, sidecar));
    remember_sidecar_process(config_dir, id, identity);
    return static_cast<std::uint32_t>(identity.pid);
}

// A pid can be reused by the system, so the start ticks are stored with it to pin down one
// process. A failed save is only logged: the sidecar keeps running, but a later stop will not
// recognise it.
void remember_sidecar_process(
    fs::path const& config_dir, std::string const& id, process::ProcessIdentity const& identity)
{
    Json value = Json::object();
    value["pid"] = identity.pid;
    value["startTicks"] = identity.start_ticks;
    auto saved = write_file_atomic(identity_path(config_dir, id), dump_compact(value), 0600);
    if (!saved)
        std::fprintf(stderr, "managed_dependency remember process of '%s' failed: %s\n", id.c_str(),
            saved.error().message.c_str());
}

void forget_sidecar_process(fs::path const& config_dir, std::string const& id)
{
    std::error_code ec;
    fs::remove(identity_path(config_dir, id), ec);
}

// Answers the process only if the file names this pid and the running process still has the stored
// identity. A missing or unreadable file, malformed JSON and a different pid all give none.
std::optional<process::ProcessIdentity> live_sidecar_process(
    fs::path const& config_dir, std::string const& id, std::uint32_t pid)
{
    auto text = read_file_if_exists(identity_path(config_dir, id));
    if (!text || !*text)
        return std::nullopt;
    auto value = parse_json(**text);
    if (!value || !value->is_object())
        return std::nullopt;
    auto stored_pid = value->find("pid");
    auto ticks = value->find("startTicks");
    // The pids are compared at 64 bits, so a stored number too large for 32 bits cannot match
    // through truncation.
    if (stored_pid == value->end() || ticks == value->end() || !stored_pid->is_number_unsigned()
        || !ticks->is_number_unsigned() || stored_pid->get<std::uint64_t>() != pid)
        return std::nullopt;
    process::ProcessIdentity identity { static_cast<pid_t>(pid), ticks->get<unsigned long long>() };
    // Zero, negative and 1 must never reach a kill: they would address process groups or init. The
    // program's own pid is refused too.
    if (identity.pid <= 1 || identity.pid == ::getpid() || !process::identity_matches(identity))
        return std::nullopt;
    return identity;
}

// The returned identity says which process was told to end; none means nothing matched and nothing
// was killed. The wait's result is dropped, so after ten seconds the process may still be there.
std::optional<process::ProcessIdentity> stop_sidecar_process(
    platform::Programs const& programs, fs::path const& config_dir, std::string const& id, std::uint32_t pid)
{
    auto identity = live_sidecar_process(config_dir, id, pid);
    if (identity) {
        programs.kill_process_tree(*identity);
        // The kill is asynchronous: wait (bounded) until the process has gone, so its port is free again.
        (void)process::wait_until_ended(*identity, std::chrono::seconds(10));
    }
    // Removed in both cases, so a stale identity does not outlive the stop.
    forget_sidecar_process(config_dir, id);
    return identity;
}

} // namespace qf::managed_dependency
