/*
 * Keeps a small JSON document per workspace that names the agents used there, and turns that
 * choice into the places a deploy writes to. Reading goes through read_file_ids, which checks,
 * parses and cleans the stored ids against the configured targets; a missing document falls back
 * to the defaults. Loading then stores those defaults, while plain reading leaves the disk alone,
 * so callers choose between the two by whether they may write. For a workspace, deploy_places
 * builds on loading and so can create the document, whereas project_ai_dirs builds on reading.
 */
#include "ai/project_ai.h"

#include "ai/agent_paths.h"
#include "ai/store.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "platform/platform_adapter.h"

#include <algorithm>

namespace qf::ai {

namespace fs = std::filesystem;

namespace {

fs::path document_path(std::string const& workspace)
{
    return path_from_utf8(workspace) / ".qfd" / "ai-project.json";
}

// Callers put their own "Failed to read ai-project.json: " in front, so a prefix with the full
// path is cut off to avoid saying it twice. A message that starts otherwise passes through whole.
std::string strip_read_prefix(Error const& error, fs::path const& path)
{
    auto prefix = "Failed to read " + path.string() + ": ";
    return error.message.starts_with(prefix) ? error.message.substr(prefix.size()) : error.message;
}

// nullopt when the document is not a file (missing, a folder, unreadable metadata).
Result<std::optional<std::vector<std::string>>> read_file_ids(
    std::string const& workspace, std::vector<AgentTarget> const& targets, std::uint64_t* updated_at)
{
    auto path = document_path(workspace);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::optional<std::vector<std::string>> {};
    auto text = read_file_if_exists(path);
    if (!text)
        return Error { "Failed to read ai-project.json: " + strip_read_prefix(text.error(), path) };
    // The file can vanish between the check above and the read; that too counts as no document.
    if (!*text)
        return std::optional<std::vector<std::string>> {};
    if (!is_valid_utf8(**text))
        return Error { "Failed to read ai-project.json: stream did not contain valid UTF-8" };
    auto parsed = parse_ai_project_document(**text);
    if (!parsed)
        return Error { "Failed to parse ai-project.json: " + parsed.error().message };
    if (updated_at)
        *updated_at = parsed->updated_at;
    // Cleaning happens only in memory: an id whose target is gone stays in the file until
    // something writes the document again.
    return std::optional<std::vector<std::string>> { sanitize_enabled_agent_ids(
        parsed->enabled_agent_ids, targets) };
}

} // namespace

Result<std::string> check_ai_project_workspace(std::string_view workspace)
{
    std::string trimmed(qf::trim_unicode_space(workspace));
    std::error_code ec;
    if (trimmed.empty() || !fs::is_directory(path_from_utf8(trimmed), ec))
        return Error { "AI_PROJECT_WORKSPACE_INVALID" };
    return trimmed;
}

// Matching is on the id alone, so the id of a disabled target is kept. With targets "a" and "b",
// the input {" b", "a", "b", "x"} first becomes {"b", "a", "b"}, then sorting brings the equal ids
// together for unique and {"a", "b"} is left.
std::vector<std::string> sanitize_enabled_agent_ids(
    std::vector<std::string> const& ids, std::vector<AgentTarget> const& targets)
{
    std::vector<std::string> kept;
    for (auto const& raw : ids) {
        std::string id(qf::trim_unicode_space(raw));
        if (id.empty())
            continue;
        if (std::any_of(targets.begin(), targets.end(), [&](AgentTarget const& t) { return t.id == id; }))
            kept.push_back(std::move(id));
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

// The ids come in target order, not sorted as sanitize_enabled_agent_ids gives them, and the
// enabled flag plays no part; enabled_agents_for_project applies that flag later.
std::vector<std::string> default_enabled_agent_ids(std::vector<AgentTarget> const& targets)
{
    std::vector<std::string> ids;
    for (auto const& t : targets)
        if (t.default_in_projects)
            ids.push_back(t.id);
    return ids;
}

Result<AiProjectDocument> parse_ai_project_document(std::string_view text)
{
    auto root = QF_TRY(read_json_value(text, { .messages = JsonMessages::Library }));
    auto view = QF_TRY(json_record::RecordView::open(root, "struct AiProjectDocument", 3));
    AiProjectDocument d;
    d.schema_version = QF_TRY(view.field(0, "schemaVersion", json_record::read_u32));
    d.enabled_agent_ids = QF_TRY(view.field(1, "enabledAgentIds", json_record::read_string_list));
    d.updated_at = QF_TRY(view.field(2, "updatedAt", json_record::read_u64));
    return d;
}

Json ai_project_document_json(AiProjectDocument const& d)
{
    Json out = Json::object();
    out["schemaVersion"] = d.schema_version;
    out["enabledAgentIds"] = d.enabled_agent_ids;
    out["updatedAt"] = d.updated_at;
    return out;
}

// A document that exists but cannot be read or parsed is an error and is left untouched; only a
// missing one is replaced by the defaults. Those are saved at once, so later changes to the
// configured defaults do not alter this workspace, and a failed save fails the load.
Result<AiProjectDocument> load_ai_project_document(
    std::string_view workspace, std::vector<AgentTarget> const& targets)
{
    auto folder = QF_TRY(check_ai_project_workspace(workspace));
    AiProjectDocument d;
    std::uint64_t updated_at = 0;
    if (auto ids = QF_TRY(read_file_ids(folder, targets, &updated_at))) {
        d.enabled_agent_ids = std::move(*ids);
        d.updated_at = updated_at;
        return d;
    }
    d.enabled_agent_ids = default_enabled_agent_ids(targets);
    d.updated_at = now_unix_millis();
    QF_TRY_VOID(write_ai_project_document(folder, d));
    return d;
}

Result<std::vector<std::string>> read_ai_project_document(
    std::string_view workspace, std::vector<AgentTarget> const& targets)
{
    auto folder = QF_TRY(check_ai_project_workspace(workspace));
    if (auto ids = QF_TRY(read_file_ids(folder, targets, nullptr)))
        return std::move(*ids);
    return default_enabled_agent_ids(targets);
}

Result<void> write_ai_project_document(std::string_view workspace, AiProjectDocument const& document)
{
    auto folder = QF_TRY(check_ai_project_workspace(workspace));
    auto qfd = path_from_utf8(folder) / ".qfd";
    std::error_code ec;
    fs::create_directories(qfd, ec);
    if (ec)
        return Error { "Failed to create .qfd: " + os_error_text(ec.value()) };
    std::string bytes;
    try {
        // dump throws on a string that is not valid UTF-8, and the ids may come straight from a
        // caller. The text is complete before replace_file runs, so such a failure leaves the old
        // document as it was.
        bytes = ai_project_document_json(document).dump(2);
    } catch (nlohmann::json::exception const& e) {
        return Error { std::string("Failed to serialize ai-project.json: ") + e.what() };
    }
    return replace_file(qfd / "ai-project.json", bytes,
        { .error_prefix = "Failed to write ai-project.json: ",
            .commit_error_prefix = "Failed to replace ai-project.json: ",
            .keep_mode = true });
}

// An agent must pass twice: switched on in the configuration and named by the workspace. With the
// document naming "a" and "b" and "b" disabled, only "a" comes out. Because it goes through
// load_ai_project_document, asking can create the document.
Result<std::vector<AgentTarget>> enabled_agents_for_project(
    std::vector<AgentTarget> const& targets, std::string_view workspace)
{
    auto document = QF_TRY(load_ai_project_document(workspace, targets));
    std::vector<AgentTarget> out;
    for (auto const& t : targets)
        if (t.enabled
            && std::find(document.enabled_agent_ids.begin(), document.enabled_agent_ids.end(), t.id)
                != document.enabled_agent_ids.end())
            out.push_back(t);
    return out;
}

Result<std::vector<DeployPlace>> deploy_places(AiHost const& host, std::vector<AgentTarget> const& targets,
    std::optional<std::string> const& project_workspace, bool remove, DeployPlaceRules const& rules)
{
    std::vector<AgentTarget> agents;
    if (project_workspace) {
        agents = QF_TRY(enabled_agents_for_project(targets, *project_workspace));
    } else {
        for (auto const& t : targets)
            if (t.enabled)
                agents.push_back(t);
    }
    if (agents.empty())
        return Error { std::string(rules.none_enabled) };
    std::string workspace;
    if (project_workspace) {
        workspace = remove ? *project_workspace : std::string(qf::trim_unicode_space(*project_workspace));
        std::error_code ec;
        if (!remove && !fs::is_directory(path_from_utf8(workspace), ec))
            return Error { std::string(rules.workspace_invalid) };
    }
    std::string const scope = project_workspace ? ": empty project " : ": empty global ";
    std::vector<DeployPlace> places;
    for (auto& agent : agents) {
        DeployPlace place;
        bool named = false;
        if (project_workspace) {
            auto relative = qf::trim_unicode_space(agent.*rules.project_place);
            named = !relative.empty();
            // A workspace path is a real path already: placeholders in its folder names stay as they are.
            if (named)
                place.path = join_workspace_path(workspace, relative);
        } else {
            place.path = expand_agent_path(host, agent.*rules.global_place);
            named = !place.path.empty();
        }
        // Reads agent.id, so it has to run before the agent is moved away below.
        if (!named)
            place.skip = agent.id + scope + std::string(rules.place_name);
        place.agent = std::move(agent);
        places.push_back(std::move(place));
    }
    return places;
}

// Appending the text whole would let a leading slash replace the workspace, since operator/= drops
// the left side for an absolute right side. Split up, "/skills" gives an empty segment and
// "skills", and only the second is joined. In the same way "./a\b/" gives ".", "a", "b" and an
// empty segment, of which "a" and "b" are joined.
fs::path join_workspace_path(std::string_view workspace, std::string_view relative)
{
    auto path = path_from_utf8(workspace);
    size_t start = 0;
    while (start <= relative.size()) {
        auto end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = relative.size();
        auto segment = relative.substr(start, end - start);
        if (!segment.empty() && segment != ".")
            path /= path_from_utf8(segment);
        start = end + 1;
    }
    return path;
}

// File names on disk need not be UTF-8, while the result goes into JSON answers, so the text is
// made valid first. For such a name it may no longer match the file.
std::string normalize_os_path(platform::PathRules const& rules, fs::path const& path)
{
    return rules.normalize_path(qf::to_valid_utf8(path_to_utf8(path)));
}

Result<AiProjectDocument> set_project_enabled_agents(
    std::string_view workspace, std::vector<std::string> const& ids, std::vector<AgentTarget> const& targets)
{
    // The loaded document is not used: the call checks the workspace and makes a document that
    // cannot be parsed an error instead of overwriting it. With no document it first writes the
    // defaults, which the write below replaces.
    QF_TRY_VOID(load_ai_project_document(workspace, targets));
    AiProjectDocument d;
    d.enabled_agent_ids = sanitize_enabled_agent_ids(ids, targets);
    d.updated_at = now_unix_millis();
    QF_TRY_VOID(write_ai_project_document(workspace, d));
    return d;
}

Result<std::vector<AiProjectDir>> project_ai_dirs(
    AiHost const& host, std::string_view workspace, std::vector<AgentTarget> const& targets)
{
    auto folder = QF_TRY(check_ai_project_workspace(workspace));
    auto ids = QF_TRY(read_ai_project_document(folder, targets));
    std::vector<std::string> names { ".qfd" };
    auto add = [&](std::string_view raw) {
        std::string name(qf::trim_unicode_space(raw));
        // Trailing slashes go so that "skills/" and "skills" become one entry; a name made of
        // slashes only ends up empty and is left out.
        while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
            name.pop_back();
        // Stored names use either slash; on this host a "\" would be part of a file name, so both
        // spellings of one folder become one name.
        if (host.rules.path_separator() == '/')
            std::replace(name.begin(), name.end(), '\\', '/');
        if (!name.empty())
            names.push_back(std::move(name));
    };
    for (auto const& t : targets) {
        if (!t.enabled || std::find(ids.begin(), ids.end(), t.id) == ids.end())
            continue;
        add(t.project_skills_dir);
        add(t.project_rules_dir);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<AiProjectDir> out;
    for (auto const& name : names) {
        auto joined = path_from_utf8(folder) / path_from_utf8(name);
        std::error_code ec;
        if (fs::is_directory(joined, ec))
            out.push_back({ name, qf::to_valid_utf8(path_to_utf8(joined)) });
    }
    return out;
}

Json ai_project_dirs_json(std::vector<AiProjectDir> const& dirs)
{
    Json list = Json::array();
    for (auto const& d : dirs) {
        Json out = Json::object();
        out["name"] = d.name;
        out["path"] = d.path;
        list.push_back(std::move(out));
    }
    return list;
}

// The configuration is loaded first, so its error comes back before the workspace is checked. The
// two overloads below work the same way.
Result<AiProjectDocument> load_ai_project_document(AiHost const& host, std::string_view workspace)
{
    auto document = QF_TRY(load_ai_config(host));
    return load_ai_project_document(workspace, document.agent_targets);
}

Result<AiProjectDocument> set_project_enabled_agents(
    AiHost const& host, std::string_view workspace, std::vector<std::string> const& ids)
{
    auto document = QF_TRY(load_ai_config(host));
    return set_project_enabled_agents(workspace, ids, document.agent_targets);
}

Result<std::vector<AiProjectDir>> project_ai_dirs(AiHost const& host, std::string_view workspace)
{
    auto document = QF_TRY(load_ai_config(host));
    return project_ai_dirs(host, workspace, document.agent_targets);
}

} // namespace qf::ai
