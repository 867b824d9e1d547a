#include "ai/mcp.h"

#include "ai/project_ai.h"
#include "ai/store.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/ordering.h"
#include "common/text.h"
#include "platform/platform_adapter.h"

#include <algorithm>

namespace qf::ai {

namespace fs = std::filesystem;

namespace {

using SortedJson = nlohmann::json; // std::map members: ascending byte order of keys

std::string parser_message(nlohmann::json::exception const& e)
{
    std::string what = e.what();
    auto close = what.find("] ");
    if (what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
        what = what.substr(close + 2);
    return what;
}

Result<SortedJson> parse_sorted(std::string_view text)
{
    if (!json_depth_within(text, MAX_JSON_DEPTH))
        return Error { "nesting too deep" };
    try {
        return SortedJson::parse(text.begin(), text.end());
    } catch (nlohmann::json::exception const& e) {
        return Error { parser_message(e) };
    }
}

SortedJson sorted(Json const& value) { return SortedJson::parse(value.dump()); }

void sort_catalog(AiConfigDocument& document)
{
    if (document.mcp_catalog.size() > 1)
        std::stable_sort(document.mcp_catalog.begin(), document.mcp_catalog.end(),
            cmp_name_ignore_ascii_case(
                [](McpCatalogEntry const& e) -> std::string_view { return e.display_name; }));
}

McpCatalogEntry* find_entry(AiConfigDocument& document, std::string_view id)
{
    for (auto& e : document.mcp_catalog)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Positions of one member of an object in a JSON text.
struct MemberSpan {
    std::string key;
    size_t key_start { 0 };
    size_t value_start { 0 };
    size_t value_end { 0 }; // one past the value's last character
};

struct ObjectSpan {
    size_t open { 0 }; // the "{"
    size_t close { 0 }; // the "}"
    std::vector<MemberSpan> members;
};

// A scanner over text that has already been parsed successfully, so it only needs to find edges.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    size_t skip_space(size_t at) const
    {
        while (at < m_text.size()
            && (m_text[at] == ' ' || m_text[at] == '\t' || m_text[at] == '\n' || m_text[at] == '\r'))
            ++at;
        return at;
    }

    size_t string_end(size_t at) const // at: the opening quote
    {
        for (++at; at < m_text.size(); ++at) {
            if (m_text[at] == '\\')
                ++at;
            else if (m_text[at] == '"')
                return at + 1;
        }
        return m_text.size();
    }

    size_t value_end(size_t at) const
    {
        char c = m_text[at];
        if (c == '"')
            return string_end(at);
        if (c == '{' || c == '[') {
            int depth = 0;
            for (; at < m_text.size(); ++at) {
                char d = m_text[at];
                if (d == '"') {
                    at = string_end(at) - 1;
                } else if (d == '{' || d == '[') {
                    ++depth;
                } else if (d == '}' || d == ']') {
                    if (--depth == 0)
                        return at + 1;
                }
            }
            return m_text.size();
        }
        while (
            at < m_text.size() && std::string_view(",]} \t\r\n").find(m_text[at]) == std::string_view::npos)
            ++at;
        return at;
    }

    ObjectSpan object(size_t open) const
    {
        ObjectSpan span;
        span.open = open;
        size_t at = skip_space(open + 1);
        while (at < m_text.size() && m_text[at] != '}') {
            MemberSpan member;
            member.key_start = at;
            auto key_end = string_end(at);
            member.key = SortedJson::parse(m_text.substr(at, key_end - at)).get<std::string>();
            at = skip_space(skip_space(key_end) + 1); // past the colon
            member.value_start = at;
            member.value_end = value_end(at);
            span.members.push_back(std::move(member));
            at = skip_space(span.members.back().value_end);
            if (at < m_text.size() && m_text[at] == ',')
                at = skip_space(at + 1);
        }
        span.close = at;
        return span;
    }

    // The white space that starts the line holding `at`, when only white space stands before it.
    std::optional<std::string> line_indent(size_t at) const
    {
        size_t start = at;
        while (start > 0 && m_text[start - 1] != '\n') {
            if (m_text[start - 1] != ' ' && m_text[start - 1] != '\t')
                return std::nullopt;
            --start;
        }
        return std::string(m_text.substr(start, at - start));
    }

    bool spans_lines(size_t from, size_t to) const
    {
        return m_text.substr(from, to - from).find('\n') != std::string_view::npos;
    }

private:
    std::string_view m_text;
};

// The value in the file's own layout: pretty with the given indent, or compact.
std::string layout_value(
    SortedJson const& value, std::optional<std::string> const& indent, std::string const& unit)
{
    if (!indent)
        return value.dump();
    auto text = value.dump(static_cast<int>(unit.size()), unit.empty() ? ' ' : unit[0]);
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += *indent;
    }
    return out;
}

std::string quoted(std::string const& key) { return SortedJson(key).dump(); }

// Inserts `"key": value` as the last member of an object, in the layout of the members around it. `base`
// is the indentation of the line that opens the object.
std::string insert_member(std::string const& text, Scanner const& scan, ObjectSpan const& object,
    std::string const& key, SortedJson const& value, std::string const& base)
{
    if (object.members.empty()) {
        bool pretty = text.find('\n') != std::string::npos || object.open == scan.skip_space(0);
        auto head = text.substr(0, object.open + 1);
        auto tail = text.substr(object.close);
        if (!pretty)
            return head + quoted(key) + ":" + value.dump() + tail;
        auto indent = base + "  ";
        return head + "\n" + indent + quoted(key) + ": " + layout_value(value, indent, "  ") + "\n" + base
            + tail;
    }
    auto indent = scan.spans_lines(object.open, object.members.front().key_start)
        ? scan.line_indent(object.members.front().key_start)
        : std::nullopt;
    auto at = object.members.back().value_end;
    if (!indent)
        return text.substr(0, at) + "," + quoted(key) + ":" + value.dump() + text.substr(at);
    std::string unit = "  ";
    if (indent->size() > base.size() && indent->starts_with(base))
        unit = indent->substr(base.size());
    return text.substr(0, at) + ",\n" + *indent + quoted(key) + ": " + layout_value(value, indent, unit)
        + text.substr(at);
}

} // namespace

Result<std::string> validate_mcp_entry_id(std::string_view id)
{
    auto text = ascii_lower(qf::trim_unicode_space(id));
    if (text.empty())
        return Error { "AI_MCP_ID_EMPTY" };
    bool valid = text.front() != '-' && text.back() != '-'
        && std::all_of(text.begin(), text.end(),
            [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
    if (!valid)
        return Error { "AI_MCP_ID_INVALID" };
    return text;
}

std::string derive_mcp_entry_id(std::string_view name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else if (c < 0x80 || c >= 0xC0) // one "-" per character, not per byte
            out += '-';
    }
    return out;
}

std::string mcp_display_name_from_id(std::string_view id)
{
    std::string out;
    size_t start = 0;
    while (start <= id.size()) {
        auto end = id.find_first_of("-_", start);
        if (end == std::string_view::npos)
            end = id.size();
        std::string piece(id.substr(start, end - start));
        if (!piece.empty()) {
            if (piece[0] >= 'a' && piece[0] <= 'z')
                piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
            if (!out.empty())
                out += ' ';
            out += piece;
        }
        start = end + 1;
    }
    return out;
}

std::string canonical_json_text(Json const& value) { return sorted(value).dump(); }

Result<void> upsert_mcp_catalog_entry(AiConfigDocument& document, std::optional<std::string> const& id,
    std::string_view display_name, std::string_view server_json)
{
    std::string name(qf::trim_unicode_space(display_name));
    if (name.empty())
        return Error { "AI_MCP_ID_EMPTY" };
    auto parsed = parse_sorted(server_json);
    if (!parsed)
        return Error { "Invalid MCP server JSON: " + parsed.error().message };
    if (!parsed->is_object())
        return Error { "MCP server JSON must be an object" };
    auto now = now_unix_millis();
    auto entry_id = QF_TRY(validate_mcp_entry_id(id ? *id : derive_mcp_entry_id(name)));
    auto text = parsed->dump();
    if (auto* existing = find_entry(document, entry_id)) {
        existing->display_name = name;
        existing->server_json = text;
        existing->updated_at = now;
    } else {
        document.mcp_catalog.push_back({ entry_id, name, text, now, now });
    }
    sort_catalog(document);
    return {};
}

Result<void> remove_mcp_catalog_entry(AiConfigDocument& document, std::string_view id)
{
    auto entry_id = QF_TRY(validate_mcp_entry_id(id));
    if (!find_entry(document, entry_id))
        return Error { "AI_MCP_UNKNOWN" };
    std::erase_if(document.mcp_catalog, [&](McpCatalogEntry const& e) { return e.id == entry_id; });
    return {};
}

Json mcp_import_result_json(McpImportResult const& result)
{
    Json out = Json::object();
    out["added"] = result.added;
    out["skipped"] = result.skipped;
    return out;
}

Result<McpImportResult> import_mcp_servers(AiConfigDocument& document, Json const& servers)
{
    McpImportResult result;
    auto now = now_unix_millis();
    auto ordered = sorted(servers); // members in ascending key order
    for (auto const& [key, value] : ordered.items()) {
        auto id = validate_mcp_entry_id(key);
        if (!id) {
            result.skipped.push_back(key + ": invalid id");
            continue;
        }
        if (!value.is_object()) {
            result.skipped.push_back(*id + ": server must be a JSON object");
            continue;
        }
        if (find_entry(document, *id)) {
            result.skipped.push_back(*id);
            continue;
        }
        std::string text;
        try {
            text = value.dump();
        } catch (nlohmann::json::exception const& e) {
            return Error { "Failed to serialize MCP server: " + parser_message(e) };
        }
        document.mcp_catalog.push_back({ *id, mcp_display_name_from_id(*id), text, now, now });
        result.added.push_back(*id);
    }
    sort_catalog(document);
    return result;
}

Result<McpImportResult> import_mcp_servers_file(AiConfigDocument& document, std::string const& path)
{
    auto bytes = read_file_if_exists(path_from_utf8(path));
    if (!bytes)
        return Error { "AI_MCP_IMPORT_INVALID: " + bytes.error().message };
    if (!*bytes)
        return Error { "AI_MCP_IMPORT_INVALID: No such file or directory (os error 2)" };
    if (!is_valid_utf8(**bytes))
        return Error { "AI_MCP_IMPORT_INVALID: stream did not contain valid UTF-8" };
    std::string_view text = **bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error { "AI_MCP_IMPORT_INVALID: expected value at line 1 column 1" };
    auto parsed = parse_sorted(text);
    if (!parsed)
        return Error { "AI_MCP_IMPORT_INVALID: " + parsed.error().message };
    if (!parsed->is_object() || !parsed->contains("mcpServers") || !(*parsed)["mcpServers"].is_object())
        return Error { "AI_MCP_IMPORT_INVALID" };
    return import_mcp_servers(document, Json::parse((*parsed)["mcpServers"].dump()));
}

Result<Json> read_mcp_config_file(fs::path const& path)
{
    std::error_code ec;
    auto empty = Json { { "mcpServers", Json::object() } };
    if (!fs::exists(path, ec) || ec)
        return empty;
    auto bytes = read_file_if_exists(path);
    if (!bytes)
        return Error { "Failed to read MCP file: " + bytes.error().message };
    if (!*bytes)
        return empty;
    if (!is_valid_utf8(**bytes))
        return Error { "Failed to read MCP file: stream did not contain valid UTF-8" };
    if (qf::trim_unicode_space(**bytes).empty())
        return empty;
    if (!json_depth_within(**bytes, MAX_JSON_DEPTH))
        return Error { "Failed to parse MCP JSON: nesting too deep" };
    try {
        return Json::parse(**bytes);
    } catch (nlohmann::json::exception const& e) {
        return Error { "Failed to parse MCP JSON: " + parser_message(e) };
    }
}

Result<std::string> edit_mcp_servers_text(
    std::string const& text, std::string const& key, Json const& value, bool remove)
{
    Scanner scan(text);
    size_t root_open = scan.skip_space(text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    if (root_open >= text.size() || text[root_open] != '{')
        return Error { "AI_MCP_TARGET_INVALID" };
    auto root = scan.object(root_open);
    // With a key given twice the reader keeps the last one, and so does the edit.
    MemberSpan const* servers = nullptr;
    for (auto const& m : root.members)
        if (m.key == "mcpServers")
            servers = &m;
    auto sorted_value = sorted(value);
    if (!servers) {
        auto base = scan.line_indent(root_open).value_or("");
        auto servers_value = remove ? SortedJson::object() : SortedJson { { key, sorted_value } };
        return insert_member(text, scan, root, "mcpServers", servers_value, base);
    }
    if (text[servers->value_start] != '{')
        return Error { "AI_MCP_TARGET_INVALID" };
    auto object = scan.object(servers->value_start);
    auto found = std::find_if(
        object.members.rbegin(), object.members.rend(), [&](MemberSpan const& m) { return m.key == key; });
    if (remove) {
        if (found == object.members.rend())
            return text;
        auto index = static_cast<size_t>(object.members.rend() - found) - 1;
        auto const& m = object.members[index];
        if (object.members.size() == 1)
            return text.substr(0, object.open + 1) + text.substr(object.close);
        if (index > 0) // cut from the end of the previous value: its comma goes too
            return text.substr(0, object.members[index - 1].value_end) + text.substr(m.value_end);
        return text.substr(0, m.key_start) + text.substr(object.members[1].key_start);
    }
    auto servers_indent = scan.line_indent(servers->key_start).value_or("");
    if (found != object.members.rend()) {
        auto indent = scan.spans_lines(object.open, object.members.front().key_start)
            ? scan.line_indent(found->key_start)
            : std::nullopt;
        std::string unit = "  ";
        if (indent && indent->size() > servers_indent.size() && indent->starts_with(servers_indent))
            unit = indent->substr(servers_indent.size());
        return text.substr(0, found->value_start) + layout_value(sorted_value, indent, unit)
            + text.substr(found->value_end);
    }
    return insert_member(text, scan, object, key, sorted_value, servers_indent);
}

Result<void> write_agent_mcp_config(
    fs::path const& path, std::string const& key, Json const& value, bool remove)
{
    auto current = QF_TRY(read_mcp_config_file(path));
    if (!current.is_object())
        return Error { "AI_MCP_TARGET_INVALID" };
    if (current.contains("mcpServers") && !current["mcpServers"].is_object())
        return Error { "AI_MCP_TARGET_INVALID" };
    std::string text;
    auto existing = read_file_if_exists(path);
    bool blank = !existing || !*existing || qf::trim_unicode_space(**existing).empty();
    if (blank) {
        SortedJson servers = SortedJson::object();
        if (!remove)
            servers[key] = sorted(value);
        text = SortedJson { { "mcpServers", servers } }.dump(2);
    } else {
        text = QF_TRY(edit_mcp_servers_text(**existing, key, value, remove));
    }
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return Error { "Failed to ensure MCP dir: " + os_error_text(ec.value()) };
    }
    // Through a temporary file and a rename; a link in the agent's place is written through to its target.
    std::error_code ec;
    auto target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
    if (ec)
        target = path;
    return replace_file(target, text, { .error_prefix = "Failed to write MCP file: ", .keep_mode = true });
}

Json mcp_deploy_result_json(McpDeployResult const& result)
{
    Json out = Json::object();
    out["entryId"] = result.entry_id;
    out["written"] = result.written;
    out["skipped"] = result.skipped;
    return out;
}

Result<McpDeployResult> mcp_deploy(AiHost const& host, AiConfigDocument const& document,
    std::string_view entry_id, std::optional<std::string> const& project_workspace, bool remove)
{
    McpDeployResult result;
    result.entry_id = QF_TRY(validate_mcp_entry_id(entry_id));
    auto entry = std::find_if(document.mcp_catalog.begin(), document.mcp_catalog.end(),
        [&](McpCatalogEntry const& e) { return e.id == result.entry_id; });
    if (entry == document.mcp_catalog.end())
        return Error { "AI_MCP_UNKNOWN" };
    Json value;
    if (!remove) {
        auto parsed = parse_sorted(entry->server_json);
        if (!parsed)
            return Error { "Corrupt catalog server JSON: " + parsed.error().message };
        value = Json::parse(parsed->dump());
    }
    auto key = std::string(MANAGED_MCP_PREFIX) + result.entry_id;
    auto places = QF_TRY(deploy_places(host, document.agent_targets, project_workspace, remove,
        { .project_place = &AgentTarget::project_mcp_path,
            .global_place = &AgentTarget::global_mcp_path,
            .place_name = "MCP path",
            .none_enabled = "AI_MCP_DEPLOY_NO_ENABLED",
            .workspace_invalid = "AI_MCP_TARGET_INVALID" }));
    for (auto const& [t, path, skip] : places) {
        if (!skip.empty()) {
            if (!remove)
                result.skipped.push_back(skip);
            continue;
        }
        if (remove) {
            std::error_code ec;
            if (!fs::exists(path, ec) || ec)
                continue;
        }
        auto written = write_agent_mcp_config(path, key, value, remove);
        if (written)
            result.written.push_back(normalize_os_path(host.rules, path));
        else
            result.skipped.push_back(
                t.id + (project_workspace ? "@project: " : ": ") + written.error().message);
    }
    return result;
}

} // namespace qf::ai
