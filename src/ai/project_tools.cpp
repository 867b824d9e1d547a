/*
 * Serves three workspace jobs: telling which managed MCP servers and skills are deployed, setting
 * up the starter files, and opening the workspace in an editor. The deployment query reads the
 * agents' own files and folders on each call and uses tallies to keep only what the agents in use
 * have in common. The setup creates what is missing, at most appends to a file that exists, and
 * lists the paths it handled as written or skipped instead of failing. Each job trims the
 * workspace path and checks that it is a folder before working in it.
 */
#include "ai/project_tools.h"

#include "ai/mcp.h"
#include "ai/project_ai.h"
#include "ai/skill_deploy.h"
#include "ai/store.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "open_with/open_tools.h"
#include "platform/platform_adapter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace qf::ai {

namespace fs = std::filesystem;

namespace {

// An item is kept when its tally equals the number of agents asked. With two agents and the tally
// {"x": 2, "y": 1} only "x" comes out; with no agents nothing was tallied and the list is empty.
std::vector<std::string> keys_with_tally(std::map<std::string, size_t> const& tally, size_t count)
{
    std::vector<std::string> out;
    for (auto const& [key, n] : tally) // std::map: ascending byte order
        if (n == count)
            out.push_back(key);
    return out;
}

void write_file_if_absent(
    AiHost const& host, fs::path const& path, std::string const& text, HarnessInitResult& result)
{
    std::error_code ec;
    auto shown = normalize_os_path(host.rules, path);
    // exists follows links and is false for a dangling one, so the link itself is looked at too
    // and its path is listed as skipped.
    if (fs::exists(path, ec) || fs::symlink_status(path, ec).type() == fs::file_type::symlink) {
        result.skipped.push_back(shown);
        return;
    }
    fs::create_directories(path.parent_path(), ec);
    // O_EXCL: a file that appears meanwhile is left alone.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (ok) {
        std::string_view rest = text;
        while (ok && !rest.empty()) {
            auto n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                rest.remove_prefix(static_cast<size_t>(n));
        }
        // close stands first in the condition so that it runs even after a failed write. Its own
        // failure counts too, since some file systems report a write error only then.
        ok = ::close(fd) == 0 && ok;
    }
    (ok ? result.written : result.skipped).push_back(shown);
}

void create_dir_if_absent(AiHost const& host, fs::path const& path, HarnessInitResult& result)
{
    std::error_code ec;
    auto shown = normalize_os_path(host.rules, path);
    if (fs::is_directory(path, ec)) {
        result.skipped.push_back(shown);
        return;
    }
    fs::create_directories(path, ec);
    (ec ? result.skipped : result.written).push_back(shown);
}

// Tries the displayName in project.json, then the last part of the path, then "Project". An
// unreadable or broken project.json is no error, only a reason to go on. For "/work/shop" without
// that file the result is "shop".
std::string project_name(fs::path const& workspace)
{
    auto file = workspace / "project.json";
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
        if (auto text = read_file_if_exists(file); text && *text) {
            if (auto value = parse_json(**text); value && value->is_object() && value->contains("displayName")
                && (*value)["displayName"].is_string())
                return (*value)["displayName"].get<std::string>();
        }
    }
    auto last = workspace.filename().string();
    if (!last.empty() && is_valid_utf8(last))
        return last;
    return "Project";
}

} // namespace

Json project_deployments_json(ProjectDeployments const& d)
{
    Json out = Json::object();
    out["mcpIds"] = d.mcp_ids;
    out["skillNames"] = d.skill_names;
    return out;
}

// An MCP server is reported when the agents used here that have a project MCP path share it, a
// skill when those with a project skills folder do. Agents without such a place are not counted,
// so they do not hold an item back. A workspace that is no folder gives empty lists, not an error.
Result<ProjectDeployments> project_deployments(AiConfigDocument const& document, std::string const& workspace)
{
    std::string ws(qf::trim_unicode_space(workspace));
    std::error_code ec;
    if (ws.empty() || !fs::is_directory(path_from_utf8(ws), ec))
        return ProjectDeployments {};
    // Reads instead of loading, so a query does not create the workspace document.
    auto ids = QF_TRY(read_ai_project_document(ws, document.agent_targets));
    std::map<std::string, size_t> mcp_tally, skill_tally;
    size_t mcp_agents = 0, skill_agents = 0;
    for (auto const& t : document.agent_targets) {
        if (!t.enabled || std::find(ids.begin(), ids.end(), t.id) == ids.end())
            continue;
        auto mcp_path = qf::trim_unicode_space(t.project_mcp_path);
        if (!mcp_path.empty()) {
            // Counted before the file is read: an agent whose file is missing or cannot be used
            // still counts, so ids found only with other agents fall short of the number. The
            // skills count below works the same way.
            ++mcp_agents;
            auto mcp_file = join_workspace_path(ws, mcp_path);
            if (auto file = read_mcp_config_file(mcp_file)) {
                if (auto servers = agent_mcp_servers(mcp_file_form(mcp_file), *file)) {
                    // Keys without the managed prefix are not deployments from the catalog and are
                    // passed over. The prefix has five characters, so "qfd__files" is tallied as
                    // "files".
                    for (auto const& [key, value] : *servers)
                        if (key.starts_with(MANAGED_MCP_PREFIX))
                            ++mcp_tally[key.substr(5)];
                }
            }
        }
        auto skills_dir = qf::trim_unicode_space(t.project_skills_dir);
        if (!skills_dir.empty()) {
            ++skill_agents;
            fs::directory_iterator it(join_workspace_path(ws, skills_dir), ec);
            if (ec) {
                ec.clear();
                continue;
            }
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec)
                    break;
                auto status = it->symlink_status(ec);
                if (ec) {
                    ec.clear();
                    continue;
                }
                // symlink_status looks at the entry itself, so a link counts as deployed whatever
                // it points to. A real folder needs the marker file, which tells a deployed copy
                // from a skill folder that came from elsewhere.
                bool deployed = status.type() == fs::file_type::symlink
                    || (status.type() == fs::file_type::directory
                        && fs::is_regular_file(it->path() / DEPLOY_MARKER_FILE, ec));
                auto name = it->path().filename().string();
                if (deployed && is_valid_utf8(name))
                    ++skill_tally[name];
            }
            ec.clear();
        }
    }
    return ProjectDeployments { keys_with_tally(mcp_tally, mcp_agents),
        keys_with_tally(skill_tally, skill_agents) };
}

Json harness_init_result_json(HarnessInitResult const& r)
{
    Json out = Json::object();
    out["workspacePath"] = r.workspace_path;
    out["includeSdd"] = r.include_sdd;
    out["written"] = r.written;
    out["skipped"] = r.skipped;
    return out;
}

std::string agents_template(std::string_view project_name)
{
    return "# AGENTS.md \u2014 " + std::string(project_name)
        + "\n\nThis file was created by QFD AI Harness init.\n\n## Skills\n\n"
          "Project skills live under `./skills/` (may be empty). Prefer this over editor-local skill "
          "folders.\n\n"
          "## Context\n\nSee `CONTEXT.md` for project context.\n";
}

// The block carries the marker that harness_init searches for, which keeps a second run from
// appending it again. The leading newlines set it off from text that may not end in one.
std::string harness_block()
{
    return std::string("\n\n") + HARNESS_MARKER
        + "\n## Agent harness\n\nInitialized. See `AGENTS.md` and `skills/`.\n";
}

std::string progress_template()
{
    return "# SDD progress\n\nInitialized by QFD AI Harness (SDD option).\n\n- [ ] Spec\n- [ ] Plan\n- [ ] "
           "Implement\n";
}

// Only an invalid workspace is an error; a file or folder that cannot be made shows up as a
// skipped path. Running it again adds just what is missing.
Result<HarnessInitResult> harness_init(
    AiHost const& host, std::string_view workspace, bool include_sdd, bool reinforce_context)
{
    std::string trimmed(qf::trim_unicode_space(workspace));
    auto ws = path_from_utf8(trimmed);
    std::error_code ec;
    if (trimmed.empty() || !fs::is_directory(ws, ec))
        return Error { "AI_HARNESS_WORKSPACE_INVALID" };
    HarnessInitResult result;
    result.workspace_path = normalize_os_path(host.rules, ws);
    result.include_sdd = include_sdd;
    write_file_if_absent(host, ws / "AGENTS.md", agents_template(project_name(ws)), result);
    create_dir_if_absent(host, ws / "skills", result);
    auto context = ws / "CONTEXT.md";
    if (reinforce_context && fs::is_regular_file(context, ec)) {
        auto text = read_file_if_exists(context);
        auto shown = normalize_os_path(host.rules, context);
        if (!text || !*text) {
            result.skipped.push_back(shown);
        } else if ((*text)->find(HARNESS_MARKER) != std::string::npos) {
            result.skipped.push_back(shown);
        } else {
            // Appended, never rewritten: the user's text cannot be lost, whatever its encoding.
            int fd = ::open(context.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            auto block = harness_block();
            bool ok
                = fd >= 0 && ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
            if (fd >= 0)
                ok = ::close(fd) == 0 && ok;
            (ok ? result.written : result.skipped).push_back(shown);
        }
    }
    if (include_sdd) {
        create_dir_if_absent(host, ws / "docs" / "superpowers" / "specs", result);
        create_dir_if_absent(host, ws / "docs" / "superpowers" / "plans", result);
        write_file_if_absent(host, ws / ".superpowers" / "sdd" / "progress.md", progress_template(), result);
    }
    return result;
}

Json project_editor_open_result_json(ProjectEditorOpenResult const& r)
{
    Json out = Json::object();
    out["ideId"] = r.ide_id;
    out["openedPath"] = r.opened_path;
    out["mode"] = r.mode;
    out["success"] = r.success;
    out["error"] = ipc::optional_json(r.error);
    return out;
}

// An unsuitable editor or workspace found before anything is tried is returned as an error. Later
// problems come back as a result with success false and a message, so the caller still gets the
// path and mode.
Result<ProjectEditorOpenResult> project_open_editor(
    AiHost const& host, std::string_view workspace, std::optional<std::string> const& ide_id)
{
    auto const& programs = host.programs;
    std::string id(qf::trim_unicode_space(ide_id.value_or("")));
    auto tool = open_with::resolve_open_tool(programs, host.settings, id);
    if (!tool || !tool->enabled || tool->path.empty() || !tool->traits.supports_project)
        return Error { "AI_OPEN_EDITOR_IDE_INVALID: " + id };
    std::string trimmed(qf::trim_unicode_space(workspace));
    auto ws = path_from_utf8(trimmed);
    std::error_code ec;
    if (trimmed.empty() || !fs::is_directory(ws, ec) || !fs::is_regular_file(ws / "project.json", ec))
        return Error { "AI_OPEN_EDITOR_WORKSPACE_INVALID" };
    ProjectEditorOpenResult result;
    result.ide_id = id;
    auto target = ws;
    result.mode = "workspace";
    // Tools with the contextFile mode get CONTEXT.md itself; without that file they fall back to
    // the folder like the others, and `mode` tells which one was used.
    if (tool->traits.project_open_mode == "contextFile" && fs::is_regular_file(ws / "CONTEXT.md", ec)) {
        target = ws / "CONTEXT.md";
        result.mode = "context";
    }
    result.opened_path = normalize_os_path(host.rules, target);
    auto fail = [&](std::string message) {
        result.success = false;
        result.error = std::move(message);
        return result;
    };
    std::string p(qf::trim_unicode_space(result.opened_path));
    if (p.empty())
        return fail("Path is empty");
    if (!fs::exists(path_from_utf8(p), ec))
        return fail("Path not found: " + p);
    auto again = open_with::resolve_open_tool(programs, host.settings, id);
    if (!again)
        return fail("IDE not found: " + id);
    if (!again->enabled)
        return fail("IDE disabled in Settings: " + id);
    if (!again->traits.supports_project)
        return fail("IDE does not support opening projects: " + id);
    platform::DetectedApp app { again->id, again->name, again->path, false };
    // Success means that the program was started; nothing here waits for it to open the path.
    if (auto started = programs.spawn_detached(app, path_from_utf8(p), again->traits.project_args); !started)
        return fail(started.error().message);
    result.success = true;
    return result;
}

// The folder is checked before the configuration is loaded, so a workspace that is gone gives
// empty lists even when the configuration cannot be read.
Result<ProjectDeployments> project_deployments(AiHost const& host, std::string const& workspace)
{
    std::string trimmed(qf::trim_unicode_space(workspace));
    std::error_code ec;
    if (trimmed.empty() || !std::filesystem::is_directory(path_from_utf8(trimmed), ec))
        return ProjectDeployments {};
    auto document = QF_TRY(load_ai_config(host));
    return project_deployments(document, workspace);
}

} // namespace qf::ai
