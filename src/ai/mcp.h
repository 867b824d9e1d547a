#pragma once

// The MCP server catalog (ids, the stored compact form of server definitions, the file import) and the
// deployment of catalog entries into agents' MCP files under the managed key "qfd__<id>".

#include "ai/config.h"
#include "ai/host.h"
#include "common/json.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::ai {

inline constexpr char const* MANAGED_MCP_PREFIX = "qfd__";

// Errors: "AI_MCP_ID_EMPTY", "AI_MCP_ID_INVALID".
Result<std::string> validate_mcp_entry_id(std::string_view id);

// One output character per input character: ASCII letters lower-cased, digits kept, anything else "-".
std::string derive_mcp_entry_id(std::string_view name);
// "my-files_server" gives "My Files Server".
std::string mcp_display_name_from_id(std::string_view id);

// Compact text with the members of every object in ascending byte order of their keys.
std::string canonical_json_text(Json const& value);

Result<void> upsert_mcp_catalog_entry(AiConfigDocument& document, std::optional<std::string> const& id,
    std::string_view display_name, std::string_view server_json);
Result<void> remove_mcp_catalog_entry(AiConfigDocument& document, std::string_view id);

struct McpImportResult {
    std::vector<std::string> added;
    std::vector<std::string> skipped;
};
Json mcp_import_result_json(McpImportResult const& result);

// Adds the servers of a file's `mcpServers` object to the catalog (existing ids are skipped).
Result<McpImportResult> import_mcp_servers_file(AiConfigDocument& document, std::string const& path);
// The same for an already parsed `mcpServers` object whose members come in key order.
Result<McpImportResult> import_mcp_servers(AiConfigDocument& document, Json const& servers);

// How an agent's file holds its servers. Most agents read an object `mcpServers` keyed by name whose
// values are the catalog's own form; OpenCode reads a root object `mcp` of `{"type":"local","command":[…]}`
// and `{"type":"remote","url":…}` entries; Continue reads the list
// `experimental.modelContextProtocolServers` of `{"name":…,"transport":{…}}` entries.
enum class McpFileForm { McpServers, OpenCode, Continue };

// Decided by the file: "opencode.json" or "opencode.jsonc" is OpenCode's, "config.json" in a ".continue"
// folder is Continue's, any other file has `mcpServers`.
McpFileForm mcp_file_form(std::filesystem::path const& file);

// A catalog definition in the form the agent's file holds under `name`. The `mcpServers` form takes the
// definition as it is; the others need a `command` or a `url`.
Result<Json> agent_mcp_entry(McpFileForm form, std::string const& name, Json const& definition);

// The servers of a parsed agent file, by name, in the file's order, each turned back into the catalog's
// form (a value that has none is given as it is, so it is not an object when it was none). Fails with
// "AI_MCP_IMPORT_INVALID" when the root holds no server object (or list) of its form.
Result<std::vector<std::pair<std::string, Json>>> agent_mcp_servers(McpFileForm form, Json const& root);

// Parses an agent's file or an import file. The text is taken as it is: a leading byte-order mark is not
// JSON and fails, as it does for the agents' own readers that refuse it.
Result<nlohmann::json> parse_mcp_json_text(std::string_view text);

// An agent's MCP file as JSON: a missing or blank file reads as {"mcpServers":{}}.
Result<Json> read_mcp_config_file(std::filesystem::path const& path);

// Sets (or removes) one server of the file in its form. The agent's own text is kept byte for byte (its
// line ending too): only the managed member or list entry is inserted, replaced or cut out, so a deploy
// followed by an undeploy gives the file back as it was. A missing or blank file is written whole in the
// two-space form. `value` is the entry in the file's form (see agent_mcp_entry).
Result<void> write_agent_mcp_config(std::filesystem::path const& path, std::string const& key,
    Json const& value, bool remove, McpFileForm form = McpFileForm::McpServers);

// Edits the text of an agent file (exposed for tests); the text must parse and hold an object root.
Result<std::string> edit_mcp_servers_text(std::string const& text, std::string const& key, Json const& value,
    bool remove, McpFileForm form = McpFileForm::McpServers);

struct McpDeployResult {
    std::string entry_id;
    std::vector<std::string> written;
    std::vector<std::string> skipped;
};
Json mcp_deploy_result_json(McpDeployResult const& result);

Result<McpDeployResult> mcp_deploy(AiHost const& host, AiConfigDocument const& document,
    std::string_view entry_id, std::optional<std::string> const& project_workspace, bool remove);

// The same on the program's own configuration.
Result<McpDeployResult> mcp_deploy(AiHost const& host, std::string_view entry_id,
    std::optional<std::string> const& project_workspace, bool remove);

} // namespace qf::ai
