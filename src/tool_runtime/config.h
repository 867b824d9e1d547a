#pragma once

// The tool-runtime gateway's configuration: the file feature-packs/zolt.tool-runtime/config.json of the
// application configuration folder (inside the pack's own folder, so it goes with the pack), its reader,
// its plain writer and the normaliser of the gateway address the user types.

#include "common/result.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qf::tool_runtime {

inline constexpr char const* TOOL_RUNTIME_PACK_ID = "zolt.tool-runtime";
inline constexpr char const* DEFAULT_GATEWAY_URL = "http://127.0.0.1:18778";

struct ToolRuntimeConfig {
    std::string base_url { DEFAULT_GATEWAY_URL };
    bool prefer_attach { true };
    bool auto_start_sidecar { false };
};

std::filesystem::path tool_runtime_config_path(std::filesystem::path const& config_dir);

// The files the extension host keeps for the user across installs of a pack (its `kept_files`): the
// configuration file survives a reinstall of the pack, and a pack folder holding only it (saved while the
// pack is not installed) is no pack.
std::map<std::string, std::vector<std::string>> kept_pack_files();

// Parses the file's text: each key optional (missing ones take their defaults), unknown keys ignored, a
// key twice or a value of the wrong type refused with the reader's message.
Result<ToolRuntimeConfig> parse_tool_runtime_config(std::string_view text);
// The file's text: two-space indent, keys baseUrl, preferAttach, autoStartSidecar.
std::string tool_runtime_config_text(ToolRuntimeConfig const& config);

// Reads the file; a missing one is written with the defaults first.
Result<ToolRuntimeConfig> read_tool_runtime_config(std::filesystem::path const& config_dir);
// Creates the folder and writes the file in one plain write.
Result<void> write_tool_runtime_config(
    std::filesystem::path const& config_dir, ToolRuntimeConfig const& config);
// The file's configuration, or the defaults when it is missing or unreadable. Never writes.
ToolRuntimeConfig load_tool_runtime_config_or_default(std::filesystem::path const& config_dir);

// Trimmed; blank gives the default address; "http://" added when no "://" is present; only http and https;
// a host is required; trailing "/" removed; the host must be a loopback address written plainly
// (platform::plain_loopback_address). Letter case is kept.
Result<std::string> normalize_gateway_base_url(std::string_view text);

} // namespace qf::tool_runtime
