/*
 * Stores the gateway's configuration as a JSON file and normalizes its address. There are two ways
 * to read it: read_tool_runtime_config reports failures and creates a missing file, while
 * load_tool_runtime_config_or_default turns any read or parse failure into the defaults. Both use
 * the same parser, which takes the address as it stands in the file. Normalizing is a separate
 * step that a caller must run before writing, since the writer stores whatever it is given.
 */
#include "tool_runtime/config.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "extension_host/pack_fs.h"
#include "platform/http_client.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qf::tool_runtime {

namespace {

namespace fs = std::filesystem;
using qf::JsonNode;
using qf::NodeReader;

NodeReader const READER { NodeReader::Positions::Include };

// Writes the whole text over the file, creating or truncating it.
Result<void> write_plain(fs::path const& path, std::string_view text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error { os_error_text(errno) };
    // write may take fewer bytes than offered, so the loop goes on with the rest; a call
    // interrupted by a signal is simply repeated.
    while (!text.empty()) {
        auto written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved first because close may overwrite it.
            int error = errno;
            ::close(fd);
            return Error { os_error_text(error) };
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0)
        return Error { os_error_text(errno) };
    return {};
}

} // namespace

fs::path tool_runtime_config_path(fs::path const& config_dir)
{
    return config_dir / "feature-packs" / TOOL_RUNTIME_PACK_ID / "config.json";
}

std::map<std::string, std::vector<std::string>> kept_pack_files()
{
    return { { TOOL_RUNTIME_PACK_ID, { "config.json" } } };
}

Result<ToolRuntimeConfig> parse_tool_runtime_config(std::string_view text)
{
    // Duplicates are kept in the tree so that the loop below can refuse them by name: a second
    // "preferAttach" fails with "duplicate field `preferAttach`" instead of quietly replacing the
    // first.
    auto root = QF_TRY(read_json_tree(text, { .duplicates = JsonDuplicates::Keep }));
    QF_TRY_VOID(READER.object(root, "struct ToolRuntimeConfig"));
    ToolRuntimeConfig config;
    bool seen[3] = { false, false, false };
    static constexpr std::string_view KEYS[3] = { "baseUrl", "preferAttach", "autoStartSidecar" };
    for (auto const& [key, value] : root.members) {
        // The index ties KEYS, `seen` and the branches together, and the last branch takes
        // whatever is left. A new key needs a place in all three and a higher count; a key that
        // matches none is skipped.
        for (size_t i = 0; i < 3; ++i) {
            if (key != KEYS[i])
                continue;
            if (seen[i])
                return READER.fail(value, "duplicate field `" + key + "`");
            seen[i] = true;
            if (i == 0)
                config.base_url = QF_TRY(READER.string(value));
            else if (i == 1)
                config.prefer_attach = QF_TRY(READER.boolean(value));
            else
                config.auto_start_sidecar = QF_TRY(READER.boolean(value));
        }
    }
    return config;
}

std::string tool_runtime_config_text(ToolRuntimeConfig const& config)
{
    Json value { { "baseUrl", config.base_url }, { "preferAttach", config.prefer_attach },
        { "autoStartSidecar", config.auto_start_sidecar } };
    return dump_pretty(value);
}

Result<void> write_tool_runtime_config(fs::path const& config_dir, ToolRuntimeConfig const& config)
{
    auto path = tool_runtime_config_path(config_dir);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return Error { "Failed to create tool-runtime config directory: " + os_error_text(ec.value()) };
    std::string text;
    // The text is complete before write_plain truncates the file, so a failure to serialize leaves
    // the old contents in place.
    try {
        text = tool_runtime_config_text(config);
    } catch (std::exception const& e) {
        return Error { std::string("Failed to serialize tool-runtime config: ") + e.what() };
    }
    auto written = write_plain(path, text);
    if (!written)
        return Error { "Failed to write tool-runtime config: " + written.error().message };
    return {};
}

Result<ToolRuntimeConfig> read_tool_runtime_config(fs::path const& config_dir)
{
    auto text = QF_TRY(
        read_file_if_exists(tool_runtime_config_path(config_dir), "Failed to read tool-runtime config: "));
    // Only a missing file takes this path; an empty one goes on to the parser. If the defaults
    // cannot be written, the read fails too.
    if (!text) {
        ToolRuntimeConfig defaults;
        QF_TRY_VOID(write_tool_runtime_config(config_dir, defaults));
        return defaults;
    }
    auto parsed = parse_tool_runtime_config(*text);
    if (!parsed)
        return Error { "Failed to parse tool-runtime config JSON: " + parsed.error().message };
    return parsed;
}

ToolRuntimeConfig load_tool_runtime_config_or_default(fs::path const& config_dir)
{
    auto text = read_file_if_exists(tool_runtime_config_path(config_dir));
    // The first test is for a failed read, the second for a missing file, hence the two
    // dereferences below.
    if (!text || !*text)
        return {};
    auto parsed = parse_tool_runtime_config(**text);
    return parsed ? std::move(parsed).value() : ToolRuntimeConfig {};
}

Result<std::string> normalize_gateway_base_url(std::string_view text)
{
    std::string url(trim_unicode_space(text));
    if (url.empty())
        return std::string(DEFAULT_GATEWAY_URL);
    if (url.find("://") == std::string::npos)
        url = "http://" + url;
    auto lower = ascii_lower(url);
    if (!lower.starts_with("http://") && !lower.starts_with("https://"))
        return Error { "invalid gateway baseUrl: only http/https supported" };
    auto rest = std::string_view(url).substr(url.find("://") + 3);
    if (trim_unicode_space(rest).empty() || rest.front() == '/')
        return Error { "invalid gateway baseUrl: missing host" };
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    // The gateway is a service on this machine, and the runtime's token goes with every request to it.
    if (!platform::plain_loopback_address(url))
        return Error {
            "invalid gateway baseUrl: the gateway must be on this machine (localhost, 127.x.y.z or "
            "[::1])"
        };
    return url;
}

} // namespace qf::tool_runtime
