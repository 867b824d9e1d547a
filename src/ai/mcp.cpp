/*
 * Keeps a catalog of MCP servers inside an AiConfigDocument and carries single servers from it
 * into the agents' own JSON files. Additions pass an id check, are stored as JSON text with sorted
 * keys and leave the catalog ordered by display name; saving the document is left to the caller. A
 * deployment converts one entry to the form that the target's path calls for and splices it into
 * the file's text, so the rest of the file keeps its layout. Scanner finds the character positions
 * for that and TextEdit cuts or inserts there, and both rely on the text having been parsed
 * beforehand. The way back turns an agent's own form into the catalog's.
 */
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

// Cuts off the library's tag, so "[json.exception.parse_error.101] parse error at ..." becomes
// "parse error at ...". A message without that start is returned whole.
std::string parser_message(nlohmann::json::exception const& e)
{
    std::string what = e.what();
    auto close = what.find("] ");
    if (what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
        what = what.substr(close + 2);
    return what;
}

// The depth is checked on the raw text before a tree is built, because later steps such as dump()
// walk the tree recursively. Syntax errors come back as an Error instead of an exception.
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

// Converts by way of text: parsing into the std::map based type puts the members of each object,
// nested ones included, into ascending key order.
SortedJson sorted(Json const& value) { return SortedJson::parse(value.dump()); }

// The sort is stable, so entries whose display names compare equal keep the order they had.
void sort_catalog(AiConfigDocument& document)
{
    if (document.mcp_catalog.size() > 1)
        std::stable_sort(document.mcp_catalog.begin(), document.mcp_catalog.end(),
            cmp_name_ignore_ascii_case(
                [](McpCatalogEntry const& e) -> std::string_view { return e.display_name; }));
}

// Compares ids byte for byte, so the id has to be in the form validate_mcp_entry_id returns. The
// pointer goes into the vector: use it before the next push_back, erase or sort.
McpCatalogEntry* find_entry(AiConfigDocument& document, std::string_view id)
{
    for (auto& e : document.mcp_catalog)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Positions of one member of an object in a JSON text.
struct MemberSpan {
    // Decoded, without quotes and with escapes resolved, so it can be compared with a plain name
    // however the file spells it.
    std::string key;
    size_t key_start { 0 };
    size_t value_start { 0 };
    size_t value_end { 0 }; // one past the value's last character
};

// Offsets into the scanned text, for an object or, with "[" and "]" as the edges, for an array.
// They hold only for that exact text: after an edit the result has to be scanned again. Members
// stand in file order, and a repeated key appears once per occurrence.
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

    // Skips JSON's four white space characters and nothing else. Comments need no handling here,
    // since the parse that comes first refuses them. Returns the text's size when nothing else
    // follows.
    size_t skip_space(size_t at) const
    {
        while (at < m_text.size()
            && (m_text[at] == ' ' || m_text[at] == '\t' || m_text[at] == '\n' || m_text[at] == '\r'))
            ++at;
        return at;
    }

    // Returns the position after the closing quote: for "a\"b" starting at 0 that is 6.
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

    // Needs a position inside the text, at the first character of a value. The result is one past
    // the value, without trailing space or comma.
    size_t value_end(size_t at) const
    {
        char c = m_text[at];
        if (c == '"')
            return string_end(at);
        if (c == '{' || c == '[') {
            // One counter serves both kinds of bracket, because in text that has parsed they are
            // known to pair up correctly.
            int depth = 0;
            for (; at < m_text.size(); ++at) {
                char d = m_text[at];
                if (d == '"') {
                    // Jumps to the closing quote, and the loop's own step moves past it. Brackets
                    // inside strings are therefore not counted.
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
        // A number, true, false or null has no closing mark, so it runs up to the next comma,
        // bracket or white space. In [12, 3] the value at 1 ends at 3.
        while (
            at < m_text.size() && std::string_view(",]} \t\r\n").find(m_text[at]) == std::string_view::npos)
            ++at;
        return at;
    }

    // Lists the direct members only; nested values are stepped over whole by value_end. In {"a":
    // 1, "b": 2} the first member has key_start 1, value_start 6 and value_end 7, the second has
    // key_start 9, and close is 15.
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
            // The inner call lands on the colon, the added one steps over it, and the outer call
            // finds the value.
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

    // The elements of an array, as members without keys (their key starts where their value does).
    ObjectSpan array(size_t open) const
    {
        ObjectSpan span;
        span.open = open;
        size_t at = skip_space(open + 1);
        while (at < m_text.size() && m_text[at] != ']') {
            MemberSpan element;
            element.key_start = at;
            element.value_start = at;
            element.value_end = value_end(at);
            span.members.push_back(std::move(element));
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
            // Something else shares the line, so it has no indentation to copy. Callers take this
            // as a sign of compact layout or fall back to an empty base.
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

// Dumping the key as a JSON string escapes quotes, backslashes and control characters, so the
// result can be spliced into the text as it is.
std::string quoted(std::string const& key) { return SortedJson(key).dump(); }

// Edits one agent file's text in its own layout and with its own line ending.
class TextEdit {
public:
    explicit TextEdit(std::string const& text)
        : m_text(text)
        , m_scan(text)
    {
        // The first line break decides for the whole file. A file without one gets "\n".
        auto first = text.find('\n');
        if (first != std::string::npos && first > 0 && text[first - 1] == '\r')
            m_newline = "\r\n";
    }

    Scanner const& scan() const { return m_scan; }

    // The value in the file's own layout: pretty with the given indent, or compact.
    std::string layout_value(
        SortedJson const& value, std::optional<std::string> const& indent, std::string const& unit) const
    {
        // No indent means that the surrounding members share a line, so the value is written on
        // one line too.
        if (!indent)
            return value.dump();
        // dump takes a width and a fill character, so the unit is passed as its length and its
        // first character: four spaces give (4, ' '), one tab gives (1, '\t').
        auto text = value.dump(static_cast<int>(unit.size()), unit.empty() ? ' ' : unit[0]);
        std::string out;
        // Line breaks inside strings are dumped as escapes, so each real one here lies between
        // tokens and can take the file's line ending and the indent. The first line gets no indent
        // because it follows the key.
        for (char c : text) {
            if (c == '\n')
                out += m_newline + *indent;
            else
                out += c;
        }
        return out;
    }

    // Inserts `"key": value` (or a bare value into a list, without a key) as the last member of an object,
    // in the layout of the members around it. `base` is the indentation of the line that opens it.
    std::string insert(ObjectSpan const& object, std::optional<std::string> const& key,
        SortedJson const& value, std::string const& base) const
    {
        // A list element has no key, so its head is empty and the bare value is inserted.
        auto head_of = [&](char const* colon) { return key ? quoted(*key) + colon : std::string(); };
        if (object.members.empty()) {
            // An empty object has no members to copy the layout from. It is opened up over several
            // lines when the file already has a line break or when it is the root: {} becomes
            // pretty, while the inner object of {"mcpServers":{}} is filled on the same line.
            bool pretty = m_text.find('\n') != std::string::npos || object.open == m_scan.skip_space(0);
            auto head = m_text.substr(0, object.open + 1);
            auto tail = m_text.substr(object.close);
            if (!pretty)
                return head + head_of(":") + value.dump() + tail;
            auto indent = base + "  ";
            return head + m_newline + indent + head_of(": ") + layout_value(value, indent, "  ") + m_newline
                + base + tail;
        }
        // The layout counts as one member per line only when the first member stands on a later
        // line than the opening bracket and has nothing but white space before it.
        auto indent = m_scan.spans_lines(object.open, object.members.front().key_start)
            ? m_scan.line_indent(object.members.front().key_start)
            : std::nullopt;
        // The comma goes right behind the last value, so the white space in front of the closing
        // bracket stays where it was.
        auto at = object.members.back().value_end;
        if (!indent)
            return m_text.substr(0, at) + "," + head_of(":") + value.dump() + m_text.substr(at);
        std::string unit = "  ";
        // The step is what a member's indentation has beyond its parent's: with a base of two
        // spaces and members at six, the unit is four spaces. When the indentation does not extend
        // the base, two spaces are used.
        if (indent->size() > base.size() && indent->starts_with(base))
            unit = indent->substr(base.size());
        return m_text.substr(0, at) + "," + m_newline + *indent + head_of(": ")
            + layout_value(value, indent, unit) + m_text.substr(at);
    }

    // Cuts one member (or list element) out with the comma that joins it to its neighbours.
    std::string remove(ObjectSpan const& object, size_t index) const
    {
        // The index has to be that of an existing member of this object.
        auto const& m = object.members[index];
        // A sole member has no comma, so everything between the brackets goes, white space
        // included.
        if (object.members.size() == 1)
            return m_text.substr(0, object.open + 1) + m_text.substr(object.close);
        if (index > 0) // cut from the end of the previous value: its comma goes too
            return m_text.substr(0, object.members[index - 1].value_end) + m_text.substr(m.value_end);
        // The first of several takes the comma after it along, and the second moves into its
        // place: {"a":1,"b":2} without "a" is {"b":2}.
        return m_text.substr(0, m.key_start) + m_text.substr(object.members[1].key_start);
    }

    // Puts a new value in place of a member's value, laid out like the member.
    std::string replace(ObjectSpan const& object, MemberSpan const& member, SortedJson const& value,
        std::string const& base) const
    {
        // Takes the indentation of the member itself, not of the first one as insert does. A
        // member that shares its line with another gets a compact value. The key and the spacing
        // around its colon are not touched.
        auto indent = m_scan.spans_lines(object.open, object.members.front().key_start)
            ? m_scan.line_indent(member.key_start)
            : std::nullopt;
        std::string unit = "  ";
        if (indent && indent->size() > base.size() && indent->starts_with(base))
            unit = indent->substr(base.size());
        return m_text.substr(0, member.value_start) + layout_value(value, indent, unit)
            + m_text.substr(member.value_end);
    }

private:
    // Held by reference, and the scanner holds a view of the same string, so the caller's text has
    // to outlive this object and stay unchanged.
    std::string const& m_text;
    Scanner m_scan;
    std::string m_newline { "\n" };
};

// Where a form keeps its servers: the members that lead to them from the root, and whether the last one is
// a list of named entries rather than an object keyed by name.
struct ServerPlace {
    std::vector<char const*> members;
    bool list { false };
};

// Both agent_mcp_servers and edit_mcp_servers_text follow this path, so servers are read from the
// same place they are written to. A new form has to be added here as well as in the conversions.
ServerPlace server_place(McpFileForm form)
{
    switch (form) {
    case McpFileForm::OpenCode:
        return { { "mcp" }, false };
    case McpFileForm::Continue:
        return { { "experimental", "modelContextProtocolServers" }, true };
    case McpFileForm::McpServers:
        break;
    }
    return { { "mcpServers" }, false };
}

// The name a list entry of Continue's carries.
template<class AnyJson> std::optional<std::string> entry_name(AnyJson const& entry)
{
    // A template because the reader passes Json and the editor passes SortedJson.
    if (entry.is_object() && entry.contains("name") && entry["name"].is_string())
        return entry["name"].template get<std::string>();
    return std::nullopt;
}

// A missing member and one of another type give the same answer, so callers treat a malformed
// field as absent. object_member does likewise and returns a copy.
std::optional<std::string> string_member(Json const& object, char const* key)
{
    if (object.is_object() && object.contains(key) && object[key].is_string())
        return object[key].get<std::string>();
    return std::nullopt;
}

std::optional<Json> object_member(Json const& object, char const* key)
{
    if (object.is_object() && object.contains(key) && object[key].is_object())
        return object[key];
    return std::nullopt;
}

constexpr char const* NO_COMMAND_OR_URL = "the server has no command or url that this agent can start";

// A definition's program and its arguments, when it starts a local program.
std::optional<std::vector<std::string>> command_line(Json const& definition)
{
    // Accepts the command as a string or as a list, and appends "args": command "npx" with args
    // ["-y", "x"] gives npx, -y, x. A string is one word and is not split at spaces.
    if (!definition.is_object() || !definition.contains("command"))
        return std::nullopt;
    std::vector<std::string> words;
    auto const& command = definition["command"];
    if (command.is_string()) {
        words.push_back(command.get<std::string>());
    } else if (command.is_array()) {
        for (auto const& word : command) {
            if (!word.is_string())
                return std::nullopt;
            words.push_back(word.get<std::string>());
        }
    }
    // Without a program there is nothing to start. An empty string, an empty list and a command of
    // another type all end here.
    if (words.empty() || words.front().empty())
        return std::nullopt;
    if (definition.contains("args")) {
        // One malformed argument rejects the whole command line instead of dropping a word.
        // opencode_entry and continue_entry then go on to look for a url.
        if (!definition["args"].is_array())
            return std::nullopt;
        for (auto const& word : definition["args"]) {
            if (!word.is_string())
                return std::nullopt;
            words.push_back(word.get<std::string>());
        }
    }
    return words;
}

// "env" wins when both spellings are objects. The null returned for neither is why callers test
// is_object().
Json environment_of(Json const& definition)
{
    if (auto env = object_member(definition, "env"))
        return *env;
    if (auto env = object_member(definition, "environment"))
        return *env;
    return nullptr;
}

// A usable command takes precedence over a url. Null means that the definition has neither, which
// agent_mcp_entry turns into an error.
Json opencode_entry(Json const& definition)
{
    Json out = Json::object();
    if (auto words = command_line(definition)) {
        out["type"] = "local";
        // This form keeps the program and its arguments in one list, so there is no separate
        // "args".
        out["command"] = *words;
        if (auto env = environment_of(definition); env.is_object())
            out["environment"] = env;
        return out;
    }
    auto url = string_member(definition, "url");
    if (!url || url->empty())
        return nullptr;
    out["type"] = "remote";
    out["url"] = *url;
    if (auto headers = object_member(definition, "headers"))
        out["headers"] = *headers;
    return out;
}

// Builds the named list entry with its transport nested inside. As in opencode_entry, a command
// goes before a url and null means neither is usable.
Json continue_entry(std::string const& name, Json const& definition)
{
    Json transport = Json::object();
    if (auto words = command_line(definition)) {
        transport["type"] = "stdio";
        transport["command"] = words->front();
        transport["args"] = std::vector<std::string>(words->begin() + 1, words->end());
        if (auto env = environment_of(definition); env.is_object())
            transport["env"] = env;
        if (auto cwd = string_member(definition, "cwd"))
            transport["cwd"] = *cwd;
    } else {
        auto url = string_member(definition, "url");
        if (!url || url->empty())
            return nullptr;
        auto type = string_member(definition, "type").value_or("");
        bool socket = url->starts_with("ws://") || url->starts_with("wss://");
        transport["type"] = type == "sse"     ? "sse"
            : (type == "websocket" || socket) ? "websocket"
                                              : "streamable-http";
        transport["url"] = *url;
        if (auto headers = object_member(definition, "headers"))
            transport["requestOptions"] = Json { { "headers", *headers } };
    }
    Json out = Json::object();
    out["name"] = name;
    out["transport"] = std::move(transport);
    return out;
}

// An OpenCode entry in the catalog's form.
Json catalog_from_opencode(Json const& entry)
{
    // An entry that fits neither the local nor the remote shape is returned unchanged rather than
    // dropped.
    auto type = string_member(entry, "type").value_or("");
    Json out = Json::object();
    if (type == "local" && entry.contains("command") && entry["command"].is_array()) {
        // Only the command is handed over, so an "args" member next to it is not read. The first
        // word becomes the command and the rest the arguments.
        auto words = command_line(Json { { "command", entry["command"] } });
        if (!words)
            return entry;
        out["command"] = words->front();
        if (words->size() > 1)
            out["args"] = std::vector<std::string>(words->begin() + 1, words->end());
        if (auto env = object_member(entry, "environment"))
            out["env"] = *env;
        return out;
    }
    auto url = string_member(entry, "url");
    if (type != "remote" || !url)
        return entry;
    // The catalog's form has "http" where this one says "remote". opencode_entry goes by the url
    // and not by the type, so the way back gives "remote" again.
    out["type"] = "http";
    out["url"] = *url;
    if (auto headers = object_member(entry, "headers"))
        out["headers"] = *headers;
    return out;
}

// A Continue entry's transport in the catalog's form.
Json catalog_from_continue(Json const& entry)
{
    // Unlike catalog_from_opencode, this answers null for what it cannot convert.
    // agent_mcp_servers passes that null on under the entry's name, so its callers have to expect
    // it.
    auto transport = object_member(entry, "transport");
    if (!transport)
        return nullptr;
    auto type = string_member(*transport, "type").value_or("");
    Json out = Json::object();
    if (type == "stdio") {
        auto words = command_line(*transport);
        if (!words)
            return nullptr;
        out["command"] = words->front();
        if (words->size() > 1)
            out["args"] = std::vector<std::string>(words->begin() + 1, words->end());
        if (auto env = object_member(*transport, "env"))
            out["env"] = *env;
        if (auto cwd = string_member(*transport, "cwd"))
            out["cwd"] = *cwd;
        return out;
    }
    auto url = string_member(*transport, "url");
    if (!url)
        return nullptr;
    // The reverse of the choice in continue_entry: "streamable-http" and unknown types become
    // "http".
    out["type"] = type == "sse" ? "sse" : type == "websocket" ? "websocket" : "http";
    out["url"] = *url;
    if (auto options = object_member(*transport, "requestOptions"))
        if (auto headers = object_member(*options, "headers"))
            out["headers"] = *headers;
    return out;
}

} // namespace

// Returns the normal form of the id, which callers must use in place of their input: " My_Server "
// becomes "my_server". A hyphen may not stand at either end, while an underscore may.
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

// "Müller DB" gives "m-ller-db": the two bytes of "ü" yield one hyphen. Hyphens are neither merged
// nor trimmed, so the result still has to pass validate_mcp_entry_id, which refuses for example
// the "db-" made from "DB!".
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

// Splits at hyphens and underscores and raises each piece's first letter: "my-cool_server" becomes
// "My Cool Server". Empty pieces are dropped, so "a--b" gives "A B".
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
        // For the last piece end is the id's size, so start moves beyond it and the loop ends.
        // That also covers an empty id.
        start = end + 1;
    }
    return out;
}

// Two values that differ only in the order of their object members give the same text, so the
// results can be compared as strings.
std::string canonical_json_text(Json const& value) { return sorted(value).dump(); }

// Every check comes before the first change, so an error leaves the document as it was. With an id
// given, that entry is the one written and the name is only for display; without one, the id is
// derived from the name.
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
    // An update keeps the entry's id and moves only updated_at. The pointer is last used before
    // the sort below, which may move the entry.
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

// An id that is well formed but not in the catalog is an error, not a silent success. The
// remaining entries keep their order, so no new sort is needed.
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

// Adds only and does not overwrite an entry. A server that cannot be taken is noted in skipped and
// the rest go on; a bare id there means that the id was already taken.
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
        // This also sees entries added earlier in the loop. With the keys "GitHub" and "github"
        // the upper-case one sorts first and is added as "github", and the second is skipped.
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

// Unlike read_mcp_config_file, a missing file is an error here, since the user named it. Only a
// top-level "mcpServers" object is accepted, not the other agents' forms.
Result<McpImportResult> import_mcp_servers_file(AiConfigDocument& document, std::string const& path)
{
    auto bytes = read_file_if_exists(path_from_utf8(path));
    if (!bytes)
        return Error { "AI_MCP_IMPORT_INVALID: " + bytes.error().message };
    if (!*bytes)
        return Error { "AI_MCP_IMPORT_INVALID: No such file or directory (os error 2)" };
    if (!is_valid_utf8(**bytes))
        return Error { "AI_MCP_IMPORT_INVALID: stream did not contain valid UTF-8" };
    auto parsed = parse_mcp_json_text(**bytes);
    if (!parsed)
        return Error { "AI_MCP_IMPORT_INVALID: " + parsed.error().message };
    if (!parsed->is_object() || !parsed->contains("mcpServers") || !(*parsed)["mcpServers"].is_object())
        return Error { "AI_MCP_IMPORT_INVALID" };
    return import_mcp_servers(document, Json::parse((*parsed)["mcpServers"].dump()));
}

McpFileForm mcp_file_form(fs::path const& file)
{
    auto name = file.filename();
    if (name == "opencode.json" || name == "opencode.jsonc")
        return McpFileForm::OpenCode;
    if (name == "config.json" && file.parent_path().filename() == ".continue")
        return McpFileForm::Continue;
    return McpFileForm::McpServers;
}

// The plain "mcpServers" form takes the definition unchanged. The name matters only to Continue's
// form, where it is stored inside the entry.
Result<Json> agent_mcp_entry(McpFileForm form, std::string const& name, Json const& definition)
{
    Json entry = definition;
    if (form == McpFileForm::OpenCode)
        entry = opencode_entry(definition);
    else if (form == McpFileForm::Continue)
        entry = continue_entry(name, definition);
    if (entry.is_null())
        return Error { NO_COMMAND_OR_URL };
    return entry;
}

Result<std::vector<std::pair<std::string, Json>>> agent_mcp_servers(McpFileForm form, Json const& root)
{
    auto place = server_place(form);
    // Walks down by pointer into root without copying. Each step has to be an object, apart from
    // the last one of a list form, which has to be an array.
    Json const* at = &root;
    for (size_t i = 0; i < place.members.size(); ++i) {
        bool list = place.list && i + 1 == place.members.size();
        if (!at->is_object() || !at->contains(place.members[i]))
            return Error { "AI_MCP_IMPORT_INVALID" };
        at = &(*at)[place.members[i]];
        if (list ? !at->is_array() : !at->is_object())
            return Error { "AI_MCP_IMPORT_INVALID" };
    }
    std::vector<std::pair<std::string, Json>> out;
    if (place.list) {
        // Continue's entries need no name; an unnamed one is called by its place, as Continue does.
        size_t n = 0;
        for (auto const& entry : *at) {
            ++n;
            auto name = entry_name(entry).value_or("");
            if (name.empty())
                name = "mcp-server-" + std::to_string(n);
            out.emplace_back(std::move(name), catalog_from_continue(entry));
        }
        return out;
    }
    for (auto const& [key, value] : at->items())
        out.emplace_back(key, form == McpFileForm::OpenCode ? catalog_from_opencode(value) : value);
    return out;
}

Result<nlohmann::json> parse_mcp_json_text(std::string_view text)
{
    // The parser skips a byte-order mark by itself; the agents' own readers do not.
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error { "expected value at line 1 column 1" };
    return parse_sorted(text);
}

// A missing file and one holding only white space both read as an empty server list, so callers
// need no special case for a first deployment.
Result<Json> read_mcp_config_file(fs::path const& path)
{
    // The agent's folder holds what a killed write of this file left: it goes when the file is first read.
    remove_stale_temps(path.parent_path());
    std::error_code ec;
    auto empty = Json { { "mcpServers", Json::object() } };
    if (!fs::exists(path, ec) || ec)
        return empty;
    auto bytes = read_file_if_exists(path);
    if (!bytes)
        return Error { "Failed to read MCP file: " + bytes.error().message };
    // The file can disappear between the check above and the read.
    if (!*bytes)
        return empty;
    if (!is_valid_utf8(**bytes))
        return Error { "Failed to read MCP file: stream did not contain valid UTF-8" };
    if (qf::trim_unicode_space(**bytes).empty())
        return empty;
    // Parsed here for the checks on nesting, byte-order mark and syntax. The value returned is
    // parsed from the same bytes a second time, into Json.
    auto parsed = parse_mcp_json_text(**bytes);
    if (!parsed)
        return Error { "Failed to parse MCP JSON: " + parsed.error().message };
    return Json::parse(**bytes);
}

// Returns the edited text and writes nothing. The text must already have parsed, since the scanner
// only looks for edges; write_agent_mcp_config sees to that by reading the file first. An existing
// key is replaced in place and a new one goes last.
Result<std::string> edit_mcp_servers_text(
    std::string const& text, std::string const& key, Json const& value, bool remove, McpFileForm form)
{
    TextEdit edit(text);
    auto const& scan = edit.scan();
    size_t root_open = scan.skip_space(0);
    if (root_open >= text.size() || text[root_open] != '{')
        return Error { "AI_MCP_TARGET_INVALID" };
    auto place = server_place(form);
    auto entry = sorted(value);
    auto object = scan.object(root_open);
    auto base = scan.line_indent(root_open).value_or("");
    // Goes down one member per round, keeping in object the container reached so far and in base
    // the indentation of the line that opens it.
    for (size_t i = 0; i < place.members.size(); ++i) {
        std::string name = place.members[i];
        bool list = place.list && i + 1 == place.members.size();
        // With a key given twice the reader keeps the last one, and so does the edit.
        MemberSpan const* member = nullptr;
        for (auto const& m : object.members)
            if (m.key == name)
                member = &m;
        if (!member) {
            // The missing members are added, holding the one server (or none when removing).
            SortedJson inner = place.list ? SortedJson::array() : SortedJson::object();
            if (!remove) {
                if (place.list)
                    inner.push_back(entry);
                else
                    inner[key] = entry;
            }
            // Wraps from the inside out. For Continue's form and a root without "experimental",
            // the list becomes {"modelContextProtocolServers": [...]}, which is then inserted
            // under "experimental". When only the last member is missing, the loop does not run.
            for (size_t j = place.members.size() - 1; j > i; --j) {
                SortedJson outer = SortedJson::object();
                outer[place.members[j]] = std::move(inner);
                inner = std::move(outer);
            }
            return edit.insert(object, name, inner, base);
        }
        // A value of another kind, such as null or a string, is refused and not overwritten.
        if (text[member->value_start] != (list ? '[' : '{'))
            return Error { "AI_MCP_TARGET_INVALID" };
        // Has to come before the next assignment: member points into object.members, which that
        // line replaces.
        base = scan.line_indent(member->key_start).value_or("");
        object = list ? scan.array(member->value_start) : scan.object(member->value_start);
    }
    std::optional<size_t> found;
    for (size_t i = 0; i < object.members.size(); ++i) {
        auto const& m = object.members[i];
        // List elements have no key, so each one's text is parsed to compare its name. An unnamed
        // entry matches no key.
        if (place.list
                ? entry_name(SortedJson::parse(text.substr(m.value_start, m.value_end - m.value_start)))
                    == key
                : m.key == key)
            found = i;
    }
    // Removing a key that is not in the container gives back the text unchanged.
    if (remove)
        return found ? edit.remove(object, *found) : text;
    if (found)
        return edit.replace(object, object.members[*found], entry, base);
    return edit.insert(object, place.list ? std::nullopt : std::optional<std::string>(key), entry, base);
}

Result<void> write_agent_mcp_config(
    fs::path const& path, std::string const& key, Json const& value, bool remove, McpFileForm form)
{
    // Run for its checks: a file that cannot be read or parsed, or whose root is not an object,
    // ends the call before anything is written.
    auto current = QF_TRY(read_mcp_config_file(path));
    if (!current.is_object())
        return Error { "AI_MCP_TARGET_INVALID" };
    std::string text;
    // The raw text is read as well, because the edit works on the file's own characters and not on
    // the parsed value.
    auto existing = read_file_if_exists(path);
    bool blank = !existing || !*existing || qf::trim_unicode_space(**existing).empty();
    text = QF_TRY(edit_mcp_servers_text(blank ? std::string("{}") : **existing, key, value, remove, form));
    if (blank) // a new file in the two-space form
        text = SortedJson::parse(text).dump(2);
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return Error { "Failed to ensure MCP dir: " + os_error_text(ec.value()) };
    }
    // Through a temporary file and a rename; a link in the agent's place is written through to its target.
    std::error_code ec;
    auto target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
    // canonical needs its target to exist, so a link that leads nowhere sets the error and the
    // path itself is written.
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

// Writes one catalog entry to the targets' files or removes it from them. A failure at one target
// does not stop the others: the call still succeeds and the reason is in skipped, which callers
// have to look at.
Result<McpDeployResult> mcp_deploy(AiHost const& host, AiConfigDocument const& document,
    std::string_view entry_id, std::optional<std::string> const& project_workspace, bool remove)
{
    McpDeployResult result;
    result.entry_id = QF_TRY(validate_mcp_entry_id(entry_id));
    auto entry = std::find_if(document.mcp_catalog.begin(), document.mcp_catalog.end(),
        [&](McpCatalogEntry const& e) { return e.id == result.entry_id; });
    if (entry == document.mcp_catalog.end())
        return Error { "AI_MCP_UNKNOWN" };
    // Stays null when removing, since a removal needs only the key. An entry whose stored JSON no
    // longer parses can therefore still be removed from the agents' files.
    Json value;
    if (!remove) {
        auto parsed = parse_sorted(entry->server_json);
        if (!parsed)
            return Error { "Corrupt catalog server JSON: " + parsed.error().message };
        value = Json::parse(parsed->dump());
    }
    // Deploying and removing build the same key, which is how a removal finds what an earlier
    // deployment wrote.
    auto key = std::string(MANAGED_MCP_PREFIX) + result.entry_id;
    auto places = QF_TRY(deploy_places(host, document.agent_targets, project_workspace, remove,
        { .project_place = &AgentTarget::project_mcp_path,
            .global_place = &AgentTarget::global_mcp_path,
            .place_name = "MCP path",
            .none_enabled = "AI_MCP_DEPLOY_NO_ENABLED",
            .workspace_invalid = "AI_MCP_TARGET_INVALID" }));
    for (auto const& [t, path, skip] : places) {
        // Targets passed over are reported when deploying but not when removing.
        if (!skip.empty()) {
            if (!remove)
                result.skipped.push_back(skip);
            continue;
        }
        if (remove) {
            std::error_code ec;
            // Without this check, removing from an absent file would create one holding just an
            // empty server container.
            if (!fs::exists(path, ec) || ec)
                continue;
        }
        auto form = mcp_file_form(path);
        // A definition that this agent's form cannot express becomes a failed result here and is
        // listed as skipped below, without its file being touched.
        auto in_form = remove ? Result<Json>(Json()) : agent_mcp_entry(form, key, value);
        auto written = in_form ? write_agent_mcp_config(path, key, *in_form, remove, form)
                               : Result<void>(in_form.error());
        if (written)
            result.written.push_back(normalize_os_path(host.rules, path));
        else
            result.skipped.push_back(
                t.id + (project_workspace ? "@project: " : ": ") + written.error().message);
    }
    return result;
}

// Loads the configuration anew on each call and passes it on. The catalog is only read, so nothing
// has to be saved afterwards.
Result<McpDeployResult> mcp_deploy(AiHost const& host, std::string_view entry_id,
    std::optional<std::string> const& project_workspace, bool remove)
{
    auto document = QF_TRY(load_ai_config(host));
    return mcp_deploy(host, document, entry_id, project_workspace, remove);
}

} // namespace qf::ai
