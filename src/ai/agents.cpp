/*
 * Keeps the stored agent targets in step with a built-in catalogue and carries out the edits that
 * the agent commands ask for. The merge looks up each catalogue row by id in a copy of the
 * document, upgrades a target it finds, appends one it misses, then refreshes what was found on
 * disk and sorts. Edits of one target by id go through a shared helper that stamps the time and
 * checks the disk again once the change has succeeded. Custom targets have their own rules for
 * making an id, for clashes with built-in ids and for removal. Paths stay in stored form ("~" or
 * "%USERPROFILE%") in the document and are expanded only to check, list or open them.
 */
#include "ai/agents.h"

#include "ai/agent_paths.h"
#include "ai/store.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/ordering.h"
#include "common/text.h"
#include "ipc/args.h"
#include "platform/platform_adapter.h"

#include <algorithm>

namespace qf::ai {

// An empty string means the agent has no default for that place. The size must match the number of
// rows: with fewer rows the rest would hold null pointers, and comparing an id with a null `char
// const*` is undefined. A skills or MCP path changed here reaches only documents that do not hold
// the target yet, because the merge never copies these columns over a stored path. The text also
// serves as a key, since documents of version 3 or older are compared with it to tell an untouched
// default from an edited path.
std::array<BuiltinAgentTargetRow, 58> const BUILTIN_AGENT_TARGETS { {
    { "cursor", "Cursor", "%USERPROFILE%\\.cursor\\skills", ".cursor\\skills",
        "%USERPROFILE%\\.cursor\\mcp.json", ".cursor\\mcp.json" },
    { "claude-code", "Claude Code", "%USERPROFILE%\\.claude\\skills", ".claude\\skills",
        "%USERPROFILE%\\.claude.json", ".mcp.json" },
    { "cline", "Cline / agents", "%USERPROFILE%\\.agents\\skills", ".agents\\skills", "", "" },
    { "opencode", "OpenCode", "%USERPROFILE%\\.config\\opencode\\skills", ".opencode\\skills",
        "%USERPROFILE%\\.config\\opencode\\opencode.json", ".opencode\\opencode.json" },
    { "trae", "Trae", "%USERPROFILE%\\.trae\\skills", ".trae\\skills", "%USERPROFILE%\\.trae\\mcp.json",
        ".trae\\mcp.json" },
    { "qoder", "Qoder", "%USERPROFILE%\\.qoder\\skills", ".qoder\\skills", "%USERPROFILE%\\.qoder\\mcp.json",
        ".qoder\\mcp.json" },
    { "qwenwork", "QwenWork", "%USERPROFILE%\\.qwenworkcn\\skills", ".qwenworkcn\\skills", "", "" },
    { "workbuddy", "WorkBuddy", "%USERPROFILE%\\.workbuddy\\skills", ".workbuddy\\skills",
        "%USERPROFILE%\\.workbuddy\\mcp.json", ".workbuddy\\mcp.json" },
    { "vscode", "VS Code / Continue", "%USERPROFILE%\\.continue\\skills", ".continue\\skills",
        "%USERPROFILE%\\.continue\\config.json", ".continue\\config.json" },
    { "codex", "Codex", "~/.codex/skills", ".codex/skills", "", "" },
    { "github-copilot", "GitHub Copilot", "~/.copilot/skills", ".copilot/skills", "", "" },
    { "gemini-cli", "Gemini CLI", "~/.gemini/skills", ".gemini/skills", "", "" },
    { "antigravity", "Antigravity", "~/.gemini/config/skills", ".agents/skills", "", "" },
    { "grok", "Grok", "~/.grok/skills", ".grok/skills", "", "" },
    { "windsurf", "Windsurf", "~/.codeium/windsurf/skills", ".codeium/windsurf/skills", "", "" },
    { "goose", "Goose", "~/.config/goose/skills", ".config/goose/skills", "", "" },
    { "amp", "Amp", "~/.config/agents/skills", ".config/agents/skills", "", "" },
    { "kilo-code", "Kilo Code", "~/.kilocode/skills", ".kilocode/skills", "", "" },
    { "roo-code", "Roo Code", "~/.roo/skills", ".roo/skills", "", "" },
    { "droid", "Droid", "~/.factory/skills", ".factory/skills", "", "" },
    { "openclaw", "OpenClaw", "~/.openclaw/skills", ".openclaw/skills", "", "" },
    { "openhands", "OpenHands", "~/.openhands/skills", ".openhands/skills", "", "" },
    { "hermes", "Hermes Agent", "~/.hermes/skills", ".hermes/skills", "", "" },
    { "deepagents", "Deep Agents", "~/.deepagents/agent/skills", ".deepagents/agent/skills", "", "" },
    { "firebender", "Firebender", "~/.firebender/skills", ".firebender/skills", "", "" },
    { "kimi", "Kimi Code CLI", "~/.kimi-code/skills", ".kimi-code/skills", "", "" },
    { "replit", "Replit", "~/.config/agents/skills", ".config/agents/skills", "", "" },
    { "warp", "Warp", "~/.agents/skills", ".agents/skills", "", "" },
    { "augment", "Augment", "~/.augment/skills", ".augment/skills", "", "" },
    { "bob", "IBM Bob", "~/.bob/skills", ".bob/skills", "", "" },
    { "codebuddy", "CodeBuddy", "~/.codebuddy/skills", ".codebuddy/skills", "", "" },
    { "command-code", "Command Code", "~/.commandcode/skills", ".commandcode/skills", "", "" },
    { "cortex", "Cortex Code", "~/.snowflake/cortex/skills", ".snowflake/cortex/skills", "", "" },
    { "crush", "Crush", "~/.config/crush/skills", ".config/crush/skills", "", "" },
    { "iflow", "iFlow CLI", "~/.iflow/skills", ".iflow/skills", "", "" },
    { "junie", "Junie", "~/.junie/skills", ".junie/skills", "", "" },
    { "kiro", "Kiro CLI", "~/.kiro/skills", ".kiro/skills", "", "" },
    { "kode", "Kode", "~/.kode/skills", ".kode/skills", "", "" },
    { "mcpjam", "MCPJam", "~/.mcpjam/skills", ".mcpjam/skills", "", "" },
    { "mistral-vibe", "Mistral Vibe", "~/.vibe/skills", ".vibe/skills", "", "" },
    { "mux", "Mux", "~/.mux/skills", ".mux/skills", "", "" },
    { "neovate", "Neovate", "~/.neovate/skills", ".neovate/skills", "", "" },
    { "omp-agent", "OMP Agent", "~/.omp/agent/skills", ".omp/skills", "", "" },
    { "pi", "Pi", "~/.pi/agent/skills", ".pi/skills", "", "" },
    { "pochi", "Pochi", "~/.pochi/skills", ".pochi/skills", "", "" },
    { "qwen-code", "Qwen Code", "~/.qwen/skills", ".qwen/skills", "", "" },
    { "trae-cn", "TRAE CN", "~/.trae-cn/skills", ".trae/skills", "", "" },
    { "zencoder", "Zencoder", "~/.zencoder/skills", ".zencoder/skills", "", "" },
    { "zcode", "ZCode", "~/.zcode/skills", ".zcode/skills", "", "" },
    { "adal", "AdaL", "~/.adal/skills", ".adal/skills", "", "" },
    { "qclaw", "QClaw", "~/.qclaw/skills", ".qclaw/skills", "", "" },
    { "easyclaw", "EasyClaw", "~/.easyclaw/skills", ".easyclaw/skills", "", "" },
    { "autoclaw", "AutoClaw", "~/.openclaw-autoclaw/skills", ".openclaw-autoclaw/skills", "", "" },
    { "workbuddy-overseas", "WorkBuddy AI", "~/.workbuddy-ai/skills", ".workbuddy-ai/skills", "", "" },
    { "deepseek-harness", "DeepSeek Harness", "~/.dsh/skills", ".dsh/skills", "", "" },
    { "gitlab-duo", "GitLab Duo", "~/.gitlab/duo/skills", ".agents/skills", "", "" },
    { "minimax-code", "MiniMax Code", "~/.minimax/skills", ".minimax/skills", "", "" },
    { "skills-manager", "Skills Manager", "~/.skills-manager/skills", "", "", "" },
} };

namespace {

// Defaults kept apart from the main table because few agents have them. The id joins a row to
// `BUILTIN_AGENT_TARGETS`, and an empty string again means there is no default.
struct SessionRow {
    char const* id;
    char const* global_sessions_dir;
    char const* global_rules_path;
    char const* project_rules_dir;
};

// An id without a row here gets three empty strings. A row may fill only some columns: "windsurf"
// has just a project rules folder, "goose" just a sessions folder.
constexpr SessionRow SESSION_DEFAULTS[] = {
    { "claude-code", "%USERPROFILE%\\.claude\\projects", "%USERPROFILE%\\.claude\\CLAUDE.md", ".claude" },
    { "codex", "~/.codex/sessions", "~/.codex/AGENTS.md", "" },
    { "gemini-cli", "~/.gemini/tmp", "~/.gemini/GEMINI.md", "" },
    { "qwen-code", "", "~/.qwen/QWEN.md", "" },
    { "cursor", "", "%USERPROFILE%\\.cursor\\rules", ".cursor\\rules" },
    { "trae", "", "%USERPROFILE%\\.trae\\rules", ".trae\\rules" },
    { "trae-cn", "", "~/.trae-cn/rules", ".trae/rules" },
    { "windsurf", "", "", ".windsurf/rules" },
    { "kilo-code", "", "", ".kilocode/rules" },
    { "roo-code", "", "", ".roo/rules" },
    { "opencode", "", "%USERPROFILE%\\.config\\opencode\\AGENTS.md", "" },
    { "goose", "~/.config/goose/sessions", "", "" },
};

// Returns an owned copy, so the result may outlive the text it was cut from.
std::string trimmed(std::string_view text) { return std::string(qf::trim_unicode_space(text)); }

// The pointer leads into the document's vector, so adding, erasing or sorting targets makes it
// stale. Null means there is no such id.
AgentTarget* find_target(AiConfigDocument& document, std::string_view id)
{
    return find_record(document.agent_targets, id);
}

// Names compare without regard to ASCII case. With `ties_by_id` unset, equal names keep their
// present order through the stable sort, so a target just appended lands behind older ones of the
// same name.
void sort_by_name(std::vector<AgentTarget>& targets, bool ties_by_id)
{
    if (targets.size() < 2)
        return;
    // The name is compared in both directions because "Warp" and "warp" differ as text yet count
    // as equal here. Only when neither comes first may the id decide, which keeps the ordering
    // strict and weak as the sort requires.
    std::stable_sort(
        targets.begin(), targets.end(), [ties_by_id](AgentTarget const& a, AgentTarget const& b) {
            if (cmp_ignore_ascii_case(a.display_name, b.display_name))
                return true;
            if (cmp_ignore_ascii_case(b.display_name, a.display_name))
                return false;
            return ties_by_id && a.id < b.id;
        });
}

// Call this after the paths have been written: `discovered` is worked out from the target as it
// stands, so an earlier call would describe the old folders.
void touch(AiHost const& host, AgentTarget& target, std::uint64_t now)
{
    target.updated_at = now;
    target.discovered = compute_discovered(host, target);
}

// Runs `change` on the target with this id and, where it succeeds, marks the target updated.
template<class Change>
Result<void> change_target(AiHost const& host, AiConfigDocument& document, std::string_view id, Change change)
{
    return change_record(document.agent_targets, id, "AI_AGENT_UNKNOWN", [&](AgentTarget& t) -> Result<void> {
        // An error leaves here before `touch`, so a refused change does not move the update time.
        QF_TRY_VOID(change(t));
        touch(host, t, now_unix_millis());
        return {};
    });
}

} // namespace

// Matches exactly, case included: "cursor" is found, "Cursor" is not. `upsert_custom_agent_target`
// lower-cases the id through `validate_agent_id` before asking.
bool is_builtin_agent_id(std::string_view id)
{
    return std::any_of(BUILTIN_AGENT_TARGETS.begin(), BUILTIN_AGENT_TARGETS.end(),
        [id](auto const& row) { return id == row.id; });
}

// The result is still in table form, with "%USERPROFILE%" and backslashes where the row has them.
// The merge compares it with stored text first and localizes it afterwards.
AgentSessionDefaults builtin_agent_session_defaults(std::string_view id)
{
    for (auto const& row : SESSION_DEFAULTS)
        if (id == row.id)
            return { row.global_sessions_dir, row.global_rules_path, row.project_rules_dir };
    return {};
}

// On a "/" platform "%USERPROFILE%\.cursor\mcp.json" becomes "~/.cursor/mcp.json", and
// ".cursor\skills" becomes ".cursor/skills". With "\" the text comes back as it is, so
// "~/.codex/skills" keeps its forward slashes there.
std::string localize_default_agent_path(std::string_view path, char separator)
{
    if (path.empty())
        return {};
    if (separator != '/')
        return std::string(path);
    auto text = trimmed(path);
    // Slashes are turned before the prefix is cut, so what follows "~" already starts with "/".
    std::replace(text.begin(), text.end(), '\\', '/');
    for (std::string_view prefix : { "%USERPROFILE%", "%APPDATA%", "%LOCALAPPDATA%" })
        if (starts_with_ignore_ascii_case(text, prefix))
            return "~" + text.substr(prefix.size());
    return text;
}

// The MCP file is looked up only when the skills folder is absent. Session and rules paths do not
// count, so an agent known only by those stays undiscovered.
bool compute_discovered(AiHost const& host, AgentTarget const& target)
{
    return agent_path_exists(host, target.global_skills_dir)
        || agent_path_exists(host, target.global_mcp_path);
}

// Works on a copy and cannot fail. Stored targets keep their edited paths, and the version tests
// inside decide which upgrade steps an older document still needs.
AiConfigDocument merge_builtin_agent_targets(AiHost const& host, AiConfigDocument const& document)
{
    auto now = now_unix_millis();
    auto const separator = host.rules.path_separator();
    AiConfigDocument merged = document;
    // Must be read before the version is overwritten on the next line, since the upgrade steps
    // below depend on the version the document came with.
    auto stored_version = merged.schema_version;
    merged.schema_version = AI_CONFIG_SCHEMA_VERSION;
    merged.skill_deploy_mode = normalize_skill_deploy_mode(merged.skill_deploy_mode);
    for (auto const& row : BUILTIN_AGENT_TARGETS) {
        auto session = builtin_agent_session_defaults(row.id);
        // Looked up afresh for each row, because appending a missing target may move the vector's
        // elements and leave an older pointer dangling.
        if (auto* t = find_target(merged, row.id)) {
            // A custom target whose id is also in the catalogue stays custom, so it can still be
            // edited and removed as one. Any other kind is set to "builtin".
            if (t->kind != "custom")
                t->kind = "builtin";
            std::pair<std::string*, std::string const*> const session_fields[] = {
                { &t->global_sessions_dir, &session.global_sessions_dir },
                { &t->global_rules_path, &session.global_rules_path },
                { &t->project_rules_dir, &session.project_rules_dir },
            };
            // Blank session and rules fields are filled only for documents older than version 3.
            // From version 3 on a blank is kept, so a path the user has cleared does not come back
            // at the next merge.
            if (stored_version < 3)
                for (auto [stored, fallback] : session_fields)
                    if (!fallback->empty() && qf::trim_unicode_space(*stored).empty())
                        *stored = *fallback;
            // Rewrites only fields that still hold the exact table text; a path the user has
            // changed differs from it and is left alone. This has to follow the fill above: a
            // version 2 document with a blank Claude Code sessions folder first gets
            // "%USERPROFILE%\.claude\projects", then on a "/" platform "~/.claude/projects".
            if (stored_version <= 3) {
                std::pair<std::string*, std::string> const defaults[] = {
                    { &t->global_skills_dir, row.global_skills_dir },
                    { &t->project_skills_dir, row.project_skills_dir },
                    { &t->global_mcp_path, row.global_mcp_path },
                    { &t->project_mcp_path, row.project_mcp_path },
                    { &t->global_sessions_dir, session.global_sessions_dir },
                    { &t->global_rules_path, session.global_rules_path },
                    { &t->project_rules_dir, session.project_rules_dir },
                };
                for (auto const& [stored, table_value] : defaults)
                    if (*stored == table_value)
                        *stored = localize_default_agent_path(table_value, separator);
            }
            continue;
        }
        // The agent is missing from the document, so it is built from its row. The paths are
        // localized straight away, and the upgrade steps above are not needed for it.
        AgentTarget t;
        t.id = row.id;
        t.display_name = row.display_name;
        t.kind = "builtin";
        t.global_skills_dir = localize_default_agent_path(row.global_skills_dir, separator);
        t.project_skills_dir = localize_default_agent_path(row.project_skills_dir, separator);
        t.global_mcp_path = localize_default_agent_path(row.global_mcp_path, separator);
        t.project_mcp_path = localize_default_agent_path(row.project_mcp_path, separator);
        t.global_sessions_dir = localize_default_agent_path(session.global_sessions_dir, separator);
        t.global_rules_path = localize_default_agent_path(session.global_rules_path, separator);
        t.project_rules_dir = localize_default_agent_path(session.project_rules_dir, separator);
        t.created_at = now;
        t.updated_at = now;
        merged.agent_targets.push_back(std::move(t));
    }
    // Runs over custom targets too, and after the paths have their final form, so that the disk
    // check sees the text that will be kept.
    for (auto& t : merged.agent_targets) {
        // Before version 2 the project default takes over the value of `enabled`, both for stored
        // targets and for those just appended.
        if (stored_version < 2)
            t.default_in_projects = t.enabled;
        t.discovered = compute_discovered(host, t);
    }
    // New targets were appended in table order, so sorting comes last. Ids break ties to give the
    // same order whatever the order of insertion was.
    sort_by_name(merged.agent_targets, true);
    return merged;
}

// Returns the normalized id, and callers must use that instead of their input: " My-Tool " gives
// "my-tool". An underscore may stand at either end, a dash may not.
Result<std::string> validate_agent_id(std::string_view id)
{
    auto text = ascii_lower(qf::trim_unicode_space(id));
    // Has to come before the checks below, since `front()` and `back()` are undefined on an empty
    // string.
    if (text.empty())
        return Error { "AI_AGENT_ID_EMPTY" };
    bool valid = text.size() <= 64 && text.front() != '-' && text.back() != '-'
        && std::all_of(text.begin(), text.end(),
            [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
    if (!valid)
        return Error { "AI_AGENT_ID_INVALID" };
    return text;
}

// "My  Tool!" gives "custom-my-tool". A name without any ASCII letter or digit gives "custom-",
// which `validate_agent_id` then refuses for its trailing dash. The prefix takes 7 of the 64 bytes
// allowed there, so a slug longer than 57 is refused as well.
std::string derive_custom_agent_id(std::string_view display_name)
{
    std::string slug;
    bool pending_dash = false;
    for (unsigned char c : display_name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        if (!keep) {
            // Every other character, a whole multi-byte one included, only separates pieces.
            pending_dash = true;
            continue;
        }
        // The dash is written only once another kept character follows, so separators at the end
        // leave nothing behind. The test for an empty slug drops those at the start, and a run of
        // them counts once: "Café 2" gives "caf-2".
        if (pending_dash && !slug.empty())
            slug += '-';
        pending_dash = false;
        slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return "custom-" + slug;
}

// A member that is absent leaves its optional unset, which `update_agent_target` takes as "keep
// the stored value".
Result<AgentTargetPatch> parse_agent_target_patch(Json const& value)
{
    // The indexes below run from 0 to 10 and match the 11 given here, so a new member has to
    // extend both.
    auto view = QF_TRY(json_record::RecordView::open(value, "struct AgentTargetPatch", 11, 0));
    using json_record::read_bool, json_record::read_string;
    AgentTargetPatch patch;
    patch.display_name = QF_TRY(view.optional_field(0, "displayName", read_string));
    patch.enabled = QF_TRY(view.optional_field(1, "enabled", read_bool));
    patch.default_in_projects = QF_TRY(view.optional_field(2, "defaultInProjects", read_bool));
    patch.global_skills_dir = QF_TRY(view.optional_field(3, "globalSkillsDir", read_string));
    patch.project_skills_dir = QF_TRY(view.optional_field(4, "projectSkillsDir", read_string));
    patch.global_mcp_path = QF_TRY(view.optional_field(5, "globalMcpPath", read_string));
    patch.project_mcp_path = QF_TRY(view.optional_field(6, "projectMcpPath", read_string));
    patch.global_sessions_dir = QF_TRY(view.optional_field(7, "globalSessionsDir", read_string));
    patch.global_rules_path = QF_TRY(view.optional_field(8, "globalRulesPath", read_string));
    patch.project_rules_dir = QF_TRY(view.optional_field(9, "projectRulesDir", read_string));
    patch.mcp_usage_prompt = QF_TRY(view.optional_field(10, "mcpUsagePrompt", read_string));
    return patch;
}

// Works for built-in and custom targets alike. Setting the value it already has still counts as a
// change, so the update time moves and the disk is checked again.
Result<void> set_agent_enabled(
    AiHost const& host, AiConfigDocument& document, std::string_view id, bool enabled)
{
    return change_target(host, document, id, [&](AgentTarget& t) -> Result<void> {
        t.enabled = enabled;
        return {};
    });
}

Result<void> set_agent_default_in_projects(
    AiHost const& host, AiConfigDocument& document, std::string_view id, bool value)
{
    return change_target(host, document, id, [&](AgentTarget& t) -> Result<void> {
        t.default_in_projects = value;
        return {};
    });
}

// Works for built-in and custom targets. The list is not sorted again here, so a new name takes
// its sorted place at the next merge.
Result<void> update_agent_target(
    AiHost const& host, AiConfigDocument& document, std::string_view id, AgentTargetPatch const& patch)
{
    return change_target(host, document, id, [&](AgentTarget& t) -> Result<void> {
        if (patch.display_name) {
            auto name = trimmed(*patch.display_name);
            // The name is checked before any field is written, so a refused patch leaves the
            // target as it was.
            if (name.empty())
                return Error { "AI_AGENT_NAME_EMPTY" };
            t.display_name = std::move(name);
        }
        if (patch.enabled)
            t.enabled = *patch.enabled;
        if (patch.default_in_projects)
            t.default_in_projects = *patch.default_in_projects;
        std::pair<std::optional<std::string> const*, std::string*> const paths[] = {
            { &patch.global_skills_dir, &t.global_skills_dir },
            { &patch.project_skills_dir, &t.project_skills_dir },
            { &patch.global_mcp_path, &t.global_mcp_path },
            { &patch.project_mcp_path, &t.project_mcp_path },
            { &patch.global_sessions_dir, &t.global_sessions_dir },
            { &patch.global_rules_path, &t.global_rules_path },
            { &patch.project_rules_dir, &t.project_rules_dir },
        };
        // A path that was given but is blank is stored as empty, which clears that slot; only a
        // path that was not given keeps its old value. The usage prompt below is taken as it is,
        // with its white space.
        for (auto [given, field] : paths)
            if (*given)
                *field = trimmed(**given);
        if (patch.mcp_usage_prompt)
            t.mcp_usage_prompt = *patch.mcp_usage_prompt;
        return {};
    });
}

// Creates or overwrites a custom target. Unlike a patch, this writes all of the input's paths and
// the prompt, so an empty input clears what was stored. Without an id, saving a second target
// under a name that yields the same slug overwrites the first.
Result<void> upsert_custom_agent_target(
    AiHost const& host, AiConfigDocument& document, CustomAgentTargetInput const& input)
{
    auto name = trimmed(input.display_name);
    if (name.empty())
        return Error { "AI_AGENT_NAME_EMPTY" };
    // Only an absent id falls back to the name. One that is present but blank is refused as
    // "AI_AGENT_ID_EMPTY".
    auto id = QF_TRY(validate_agent_id(input.id ? *input.id : derive_custom_agent_id(name)));
    auto now = now_unix_millis();
    // Shared by both branches, so it leaves out id, kind and creation time, which an existing
    // target must keep. `touch` stands last because it checks the paths written above it.
    auto fill = [&](AgentTarget& t) {
        t.display_name = name;
        t.global_skills_dir = trimmed(input.global_skills_dir);
        t.project_skills_dir = trimmed(input.project_skills_dir);
        t.global_mcp_path = trimmed(input.global_mcp_path);
        t.project_mcp_path = trimmed(input.project_mcp_path);
        t.global_sessions_dir = trimmed(input.global_sessions_dir);
        t.global_rules_path = trimmed(input.global_rules_path);
        t.project_rules_dir = trimmed(input.project_rules_dir);
        t.mcp_usage_prompt = input.mcp_usage_prompt;
        touch(host, t, now);
    };
    // Goes by the stored kind before asking the catalogue, so a custom target whose id is also a
    // built-in one can still be edited.
    if (auto* existing = find_target(document, id)) {
        if (existing->kind == "builtin")
            return Error { "AI_AGENT_ID_CONFLICT" };
        fill(*existing);
        return {};
    }
    // Reached when the document lacks this id. The catalogue still reserves it, even if the
    // built-in target has not been merged in yet.
    if (is_builtin_agent_id(id))
        return Error { "AI_AGENT_ID_CONFLICT" };
    AgentTarget t;
    t.id = id;
    t.kind = "custom";
    t.created_at = now;
    fill(t);
    document.agent_targets.push_back(std::move(t));
    sort_by_name(document.agent_targets, false);
    return {};
}

// Built-in targets are refused, as the next merge would add them again; `set_agent_enabled` can
// switch them off instead.
Result<void> remove_custom_agent_target(AiConfigDocument& document, std::string_view id)
{
    auto* t = find_target(document, id);
    if (!t)
        return Error { "AI_AGENT_UNKNOWN" };
    if (t->kind != "custom")
        return Error { "AI_AGENT_BUILTIN_REMOVE" };
    // Drops each entry with this id, duplicates included. `t` is stale from here on.
    std::erase_if(document.agent_targets, [id](AgentTarget const& target) { return target.id == id; });
    return {};
}

// Always succeeds; the result type lets it serve as a change callback like the other edits. The
// merge returns a new document, so assigning over its own input is sound.
Result<void> discover_agent_targets(AiHost const& host, AiConfigDocument& document)
{
    document = merge_builtin_agent_targets(host, document);
    return {};
}

namespace {

// The stored path of one of the four user-wide slots; nullptr for any other
// slot name.
std::string const* slot_path(AgentTarget const& target, std::string_view slot)
{
    if (slot == "globalSkillsDir")
        return &target.global_skills_dir;
    if (slot == "globalMcpPath")
        return &target.global_mcp_path;
    if (slot == "globalSessionsDir")
        return &target.global_sessions_dir;
    if (slot == "globalRulesPath")
        return &target.global_rules_path;
    return nullptr;
}

// Each name must be known to `slot_path`, because `used_agent_paths` dereferences the result
// without a null check. The order is also the order of its entries.
constexpr std::array<std::string_view, 4> GLOBAL_SLOTS { "globalSkillsDir", "globalMcpPath",
    "globalSessionsDir", "globalRulesPath" };

} // namespace

// A blank slot expands to the empty path and is left out. The other paths are listed whether or
// not anything exists there.
std::vector<std::pair<std::string, std::filesystem::path>> used_agent_paths(
    AiHost const& host, AgentTarget const& target)
{
    std::vector<std::pair<std::string, std::filesystem::path>> out;
    for (auto slot : GLOBAL_SLOTS)
        if (auto path = expand_agent_path(host, *slot_path(target, slot)); !path.empty())
            out.emplace_back(std::string(slot), std::move(path));
    return out;
}

// Loads the configuration itself instead of taking a document. The checks run from agent to slot
// to text to disk, so the first one that fails names the error.
Result<open_with::OpenResult> open_agent_target_path(
    AiHost const& host, std::string_view id, std::string_view slot)
{
    auto document = QF_TRY(load_ai_config(host));
    auto target = std::find_if(document.agent_targets.begin(), document.agent_targets.end(),
        [&](AgentTarget const& t) { return t.id == id; });
    if (target == document.agent_targets.end())
        return Error { "AI_AGENT_UNKNOWN" };
    auto const* stored = slot_path(*target, slot);
    if (!stored)
        return Error { "AI_AGENT_SLOT_UNKNOWN" };
    // A view into `document`, which has to stay alive until the path has been expanded.
    auto trimmed = qf::trim_unicode_space(*stored);
    if (trimmed.empty())
        return Error { "AI_AGENT_PATH_EMPTY" };
    auto path = expand_agent_path(host, trimmed);
    std::error_code ec;
    // A failed query, such as a folder that may not be read, counts as not found, just like a
    // missing file.
    if (path.empty() || !std::filesystem::exists(path, ec) || ec)
        return Error { "AI_AGENT_PATH_NOT_FOUND" };
    return open_with::open_with_default_handler(path.string());
}

} // namespace qf::ai
