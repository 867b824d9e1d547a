/*
 * Finds MCP servers and skills that enabled agents already have in their own global places, and
 * takes chosen ones into the catalog or the skills library. Each kind works in two steps: a scan
 * returns candidates, which go out as JSON, and an import takes candidates parsed from JSON. An
 * import does not rely on the scan's findings: it checks the agents again and compares with the
 * present catalog or library. Importing servers changes only the document passed in, so saving it
 * is up to the caller; importing skills goes through `import_skill` and leaves the document as it
 * is. The overloads at the end load the configuration and forward to the ones above.
 */
#include "ai/harvest.h"

#include "ai/agent_paths.h"
#include "ai/project_ai.h"
#include "ai/store.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "platform/platform_adapter.h"

#include <algorithm>

namespace qf::ai {

namespace fs = std::filesystem;

namespace {

// The pointer leads into `document.agent_targets`, so it is valid only while that vector is
// unchanged. The first target with the id decides: if it is disabled the answer is an error, and
// later targets are not looked at.
Result<AgentTarget const*> enabled_agent(AiConfigDocument const& document, std::string_view id)
{
    for (auto const& t : document.agent_targets) {
        if (t.id != id)
            continue;
        if (!t.enabled)
            return Error { "AI_HARVEST_AGENT_NOT_ENABLED" };
        return &t;
    }
    return Error { "AI_HARVEST_AGENT_UNKNOWN" };
}

std::string path_text(AiHost const& host, fs::path const& path)
{
    return normalize_os_path(host.rules, path);
}

// The answer of a scan, both kinds alike: the agent, the place scanned and each candidate as `encode`
// writes it.
template<typename ScanResult, typename Encode> Json scan_json(ScanResult const& result, Encode encode)
{
    Json out = Json::object();
    out["agentId"] = result.agent_id;
    out["sourcePath"] = result.source_path;
    out["candidates"] = ipc::list_json(result.candidates, encode);
    return out;
}

} // namespace

Json harvest_mcp_scan_json(HarvestMcpScanResult const& result)
{
    return scan_json(result, [](HarvestMcpCandidate const& c) {
        Json one = Json::object();
        one["id"] = c.id;
        one["displayName"] = c.display_name;
        one["serverJson"] = c.server_json;
        one["alreadyInCatalog"] = c.already_in_catalog;
        one["sourceAgentId"] = c.source_agent_id;
        return one;
    });
}

// All five fields must be present, though the import does not use `alreadyInCatalog`: it looks the
// id up in the document instead.
Result<HarvestMcpCandidate> parse_harvest_mcp_candidate(Json const& value)
{
    auto view = QF_TRY(json_record::RecordView::open(value, "struct HarvestMcpCandidate", 5));
    HarvestMcpCandidate c;
    c.id = QF_TRY(view.field(0, "id", json_record::read_string));
    c.display_name = QF_TRY(view.field(1, "displayName", json_record::read_string));
    c.server_json = QF_TRY(view.field(2, "serverJson", json_record::read_string));
    c.already_in_catalog = QF_TRY(view.field(3, "alreadyInCatalog", json_record::read_bool));
    c.source_agent_id = QF_TRY(view.field(4, "sourceAgentId", json_record::read_string));
    return c;
}

// Reads the agent's global MCP file and returns its servers as candidates, sorted by id. Nothing
// is changed, neither the file nor the document.
Result<HarvestMcpScanResult> harvest_mcp_scan(
    AiHost const& host, AiConfigDocument const& document, std::string_view agent_id)
{
    auto const* agent = QF_TRY(enabled_agent(document, agent_id));
    auto path = expand_agent_path(host, agent->global_mcp_path);
    std::error_code ec;
    // The `error_code` overload keeps a file system failure from throwing; an empty path, a
    // missing file and a folder all end in the same error.
    if (path.empty() || !fs::is_regular_file(path, ec))
        return Error { "AI_HARVEST_PATH_INVALID" };
    // Two layers to test: the read can fail, or succeed without content when the file has gone
    // since the check above. The second case has no error message of its own, hence the fixed "not
    // found".
    auto bytes = read_file_if_exists(path);
    if (!bytes || !*bytes)
        return Error { "Failed to read MCP file: "
            + (bytes ? std::string("not found") : bytes.error().message) };
    if (!is_valid_utf8(**bytes))
        return Error { "Failed to read MCP file: stream did not contain valid UTF-8" };
    auto parsed = parse_mcp_json_text(**bytes);
    if (!parsed)
        return Error { "Invalid MCP JSON: " + parsed.error().message };
    // The path decides which form the file is read as, so the server list is looked up where that
    // form keeps it.
    auto servers = QF_TRY(agent_mcp_servers(mcp_file_form(path), Json::parse(parsed->dump())));
    // Members in ascending order of their names (byte by byte); a list keeps its order among equal names.
    std::stable_sort(
        servers.begin(), servers.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    HarvestMcpScanResult result;
    result.agent_id = agent->id;
    result.source_path = path_text(host, path);
    for (auto const& [key, value] : servers) {
        std::string name(qf::trim_unicode_space(key));
        // Left out are values that are not objects, keys with the managed prefix, and keys that
        // are empty once trimmed, which would give an empty id.
        if (!value.is_object() || key.starts_with(MANAGED_MCP_PREFIX) || name.empty())
            continue;
        HarvestMcpCandidate c;
        // The id is the lower-cased name while the display name keeps its case: the key " GitHub "
        // gives "github" and "GitHub". Keys that differ only in ASCII case therefore yield
        // candidates with the same id, and both are listed.
        c.id = ascii_lower(name);
        c.display_name = name;
        c.server_json = canonical_json_text(value);
        c.already_in_catalog = std::any_of(document.mcp_catalog.begin(), document.mcp_catalog.end(),
            [&](McpCatalogEntry const& e) { return e.id == c.id; });
        c.source_agent_id = agent->id;
        result.candidates.push_back(std::move(c));
    }
    // Sorting again is needed because lower-casing changes the order: "Zed" comes before "alpha"
    // by bytes, but "alpha" before "zed" by id. Being stable, it leaves equal ids in the byte
    // order of their keys, "GitHub" before "github".
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
        [](auto const& a, auto const& b) { return a.id < b.id; });
    return result;
}

Result<McpImportResult> harvest_mcp_import(
    AiConfigDocument& document, std::vector<HarvestMcpCandidate> const& candidates)
{
    // All agents are checked before the first change, so one unknown or disabled agent fails the
    // import with the document untouched.
    for (auto const& c : candidates)
        QF_TRY(enabled_agent(document, c.source_agent_id));
    McpImportResult result;
    for (auto const& c : candidates) {
        // Looked up anew for each candidate, so entries added earlier in this loop count as well.
        bool taken = std::any_of(document.mcp_catalog.begin(), document.mcp_catalog.end(),
            [&](McpCatalogEntry const& e) { return e.id == c.id; });
        // The order of the two conditions matters: the upsert runs only for a free id, so an
        // existing catalog entry is not overwritten. An upsert that fails puts the id among the
        // skipped ones instead of ending the import.
        if (!taken && upsert_mcp_catalog_entry(document, c.id, c.display_name, c.server_json))
            result.added.push_back(c.id);
        else
            result.skipped.push_back(c.id);
    }
    return result;
}

Json harvest_skill_scan_json(HarvestSkillScanResult const& result)
{
    return scan_json(result, [](HarvestSkillCandidate const& c) {
        Json one = Json::object();
        one["name"] = c.name;
        one["path"] = c.path;
        one["alreadyInLibrary"] = c.already_in_library;
        one["sourceAgentId"] = c.source_agent_id;
        return one;
    });
}

Result<HarvestSkillCandidate> parse_harvest_skill_candidate(Json const& value)
{
    auto view = QF_TRY(json_record::RecordView::open(value, "struct HarvestSkillCandidate", 4));
    HarvestSkillCandidate c;
    c.name = QF_TRY(view.field(0, "name", json_record::read_string));
    c.path = QF_TRY(view.field(1, "path", json_record::read_string));
    c.already_in_library = QF_TRY(view.field(2, "alreadyInLibrary", json_record::read_bool));
    c.source_agent_id = QF_TRY(view.field(3, "sourceAgentId", json_record::read_string));
    return c;
}

// Lists the direct subfolders of the agent's global skills folder that hold a `SKILL.md` file,
// sorted by name. `config_dir` serves only to locate the library they are compared with.
Result<HarvestSkillScanResult> harvest_skills_scan(AiHost const& host, fs::path const& config_dir,
    AiConfigDocument const& document, std::string_view agent_id)
{
    auto const* agent = QF_TRY(enabled_agent(document, agent_id));
    auto folder = expand_agent_path(host, agent->global_skills_dir);
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return Error { "AI_HARVEST_PATH_INVALID" };
    std::vector<std::string> library;
    // A library that cannot be listed does not stop the scan; the name list stays empty and each
    // candidate is marked as not in the library.
    if (auto listed
        = list_skill_dirs(host, skills_library_root(host, config_dir, document.skills_library_root)))
        for (auto const& s : *listed)
            library.push_back(s.name);
    fs::directory_iterator it(folder, ec);
    if (ec)
        return Error { "Failed to read skills dir: " + os_error_text(ec.value()) };
    HarvestSkillScanResult result;
    result.agent_id = agent->id;
    result.source_path = path_text(host, folder);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return Error { "Failed to read skills entry: " + os_error_text(ec.value()) };
        auto const& entry = it->path();
        // Entries get an error code of their own: one that cannot be examined is passed over, and
        // `ec` keeps speaking for the iteration alone.
        std::error_code entry_ec;
        if (!fs::is_directory(entry, entry_ec) || !fs::is_regular_file(entry / "SKILL.md", entry_ec))
            continue;
        HarvestSkillCandidate c;
        // Folder names may hold text that is not valid UTF-8; the repaired name can go into JSON
        // and is the one compared with the library.
        c.name = qf::to_valid_utf8(entry.filename().string());
        c.path = path_text(host, entry);
        c.already_in_library = std::find(library.begin(), library.end(), c.name) != library.end();
        c.source_agent_id = agent->id;
        result.candidates.push_back(std::move(c));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // folder were done. Without this test a partly read folder would pass for a complete result.
    if (ec)
        return Error { "Failed to read skills entry: " + os_error_text(ec.value()) };
    // Directory iteration has no specified order; sorting makes the answer the same from one scan
    // to the next.
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
        [](auto const& a, auto const& b) { return a.name < b.name; });
    return result;
}

Result<HarvestSkillImportResult> harvest_skills_import(AiHost const& host, fs::path const& config_dir,
    AiConfigDocument const& document, std::vector<HarvestSkillCandidate> const& candidates)
{
    // As with servers, an agent that is unknown or not enabled refuses the request before anything
    // is imported.
    for (auto const& c : candidates)
        QF_TRY(enabled_agent(document, c.source_agent_id));
    HarvestSkillImportResult result;
    // Taken before the loop, so the answer carries a listing even when every candidate is skipped;
    // a library that cannot be resolved fails the import.
    result.listing = QF_TRY(resolve_skills_library(host, config_dir, document.skills_library_root));
    for (auto const& c : candidates) {
        // Compares with the latest listing, which each successful import replaces. Of two
        // candidates called "lint", the second is skipped once the new listing shows the first.
        bool present = std::any_of(result.listing.skills.begin(), result.listing.skills.end(),
            [&](LibrarySkill const& s) { return s.name == c.name; });
        if (present) {
            result.skipped.push_back(c.name);
            continue;
        }
        // The name is checked by the import before it becomes part of a path.
        auto imported = import_skill(host, config_dir, document.skills_library_root, c.path, c.name);
        // A failed import affects its own candidate only; those already imported stay and the loop
        // goes on.
        if (!imported) {
            result.skipped.push_back(c.name);
            continue;
        }
        result.listing = std::move(imported->listing);
        // Reports the name the import returned, not the one requested.
        result.imported.push_back(imported->skill.name);
    }
    return result;
}

Result<HarvestMcpScanResult> harvest_mcp_scan(AiHost const& host, std::string_view agent_id)
{
    auto document = QF_TRY(load_ai_config(host));
    return harvest_mcp_scan(host, document, agent_id);
}

// The folder is resolved once and used for both the configuration and the library root, so the two
// cannot come from different places within one call.
Result<HarvestSkillScanResult> harvest_skills_scan(AiHost const& host, std::string_view agent_id)
{
    auto config = QF_TRY(resolve_app_config_dir());
    auto document = QF_TRY(load_ai_config(host, config));
    return harvest_skills_scan(host, config, document, agent_id);
}

// The document is loaded afresh, so agents are judged by their present state, not by the state at
// the time of the scan.
Result<HarvestSkillImportResult> harvest_skills_import(
    AiHost const& host, std::vector<HarvestSkillCandidate> const& candidates)
{
    auto config = QF_TRY(resolve_app_config_dir());
    auto document = QF_TRY(load_ai_config(host, config));
    return harvest_skills_import(host, config, document, candidates);
}

} // namespace qf::ai
