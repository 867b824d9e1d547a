/*
 * Turns dependency records into JSON files and back, and lists, saves and deletes those files
 * below the configuration folder. Writing starts from plain_members and credential_members, which
 * both the indented file form and the compact front-end form walk, so the two forms agree on keys
 * and order. Reading goes through a JSON tree into a table of the same keys. Nothing is locked or
 * cached here: a caller that loads, changes and saves a record writes back the whole record as it
 * holds it.
 */
#include "managed_dependency/records.h"

#include "common/file_io.h"
#include "common/json_record.h"
#include "common/text.h"
#include "extension_host/manifest.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace qf::managed_dependency {

bool is_blank(std::optional<std::string> const& text) { return !text || trim_unicode_space(*text).empty(); }

namespace fs = std::filesystem;

namespace {

using json_record::NODE_READER;
using json_record::read_record;
using json_record::text_into;

// Escapes the quote, the backslash and the control characters below 0x20. Other bytes pass
// unchanged, so UTF-8 text stays readable in the file.
std::string json_quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there, count as less than 0x20 and be torn out of its sequence as an escape.
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char HEX[] = "0123456789abcdef";
                out += "\\u00";
                out += HEX[(c >> 4) & 15];
                out += HEX[c & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// The members of a record in file order, each as (key, value text); the credential is nested.
struct Member {
    std::string_view key;
    // Finished JSON text, not raw text: strings are already quoted here, and a process id is a
    // bare number or null.
    std::string value;
};

// The kind decides under which key the value goes: path for a token file, name for an environment
// variable. For None the value is left out, even if the field holds text. read_credential is the
// reverse and must know the same tags.
std::vector<Member> credential_members(CredentialSource const& credential)
{
    switch (credential.kind) {
    case CredentialSource::Kind::TokenFile:
        return { { "kind", json_quoted("tokenFile") }, { "path", json_quoted(credential.value) } };
    case CredentialSource::Kind::EnvVar:
        return { { "kind", json_quoted("envVar") }, { "name", json_quoted(credential.value) } };
    case CredentialSource::Kind::None:
        break;
    }
    return { { "kind", json_quoted("none") } };
}

// The order of the rows is the key order of both output forms. The credential row has an empty
// value because its object is nested; the writers recognise it by its key and fill it in from the
// record. A new field needs a row here and one in parse_managed_dependency_record, or the next
// load and save would drop it.
std::vector<Member> plain_members(ManagedDependencyRecord const& record)
{
    return {
        { "id", json_quoted(record.id) },
        { "packId", json_quoted(record.pack_id) },
        { "mode", json_quoted(mode_name(record.mode)) },
        { "baseUrl", json_quoted(record.base_url) },
        { "credential", {} },
        { "spawnedPid", record.spawned_pid ? std::to_string(*record.spawned_pid) : "null" },
        { "health", json_quoted(health_name(record.health)) },
        { "declaredVersion", json_quoted(record.declared_version) },
        { "installedVersion", json_quoted(record.installed_version) },
        { "availableVersion", json_quoted(record.available_version) },
    };
}

// Works in two steps: it first looks for the one member that names the kind, then reads the member
// that this kind requires.
Result<void> read_credential(JsonNode const& node, CredentialSource& out)
{
    QF_TRY_VOID(NODE_READER.object(node, "internally tagged enum CredentialSource"));
    JsonNode const* kind = nullptr;
    for (auto const& [key, value] : node.members) {
        if (key != "kind")
            continue;
        // The tree is parsed with duplicate keys kept, so a second kind shows up here and is
        // refused instead of one of the two quietly winning.
        if (kind)
            return NODE_READER.fail(value, "duplicate field `kind`");
        kind = &value;
    }
    if (!kind)
        return NODE_READER.missing(node, "kind");
    auto tag = QF_TRY(NODE_READER.string(*kind));
    if (tag == "none") {
        // Other members of the object are not looked at for this kind, and out goes back to its
        // default of no credential.
        out = {};
        return {};
    }
    if (tag == "tokenFile" || tag == "envVar") {
        bool token = tag == "tokenFile";
        std::string value;
        // The text goes into a local first and reaches out only after the read succeeded, so a
        // failure leaves the caller's credential as it was.
        QF_TRY_VOID(read_record(node,
            token ? "struct variant CredentialSource::TokenFile" : "struct variant CredentialSource::EnvVar",
            { { token ? "path" : "name", true, text_into(value) } }));
        out.kind = token ? CredentialSource::Kind::TokenFile : CredentialSource::Kind::EnvVar;
        out.value = std::move(value);
        return {};
    }
    return NODE_READER.fail(
        *kind, "unknown variant `" + tag + "`, expected one of `none`, `tokenFile`, `envVar`");
}

// Makes a reader that maps a name to the enum value of the same position, so the order of names
// must be the order in which the enum declares its values, counted from 0. For example "starting"
// stands at position 1 of HEALTH_NAMES and becomes DependencyHealth::Starting. The reader holds a
// reference to out and must not outlive it; the names are copied.
template<class Enum, size_t N> auto variant_into(Enum& out, std::array<std::string_view, N> const& names)
{
    return [&out, names](JsonNode const& node) -> Result<void> {
        auto text = QF_TRY(NODE_READER.string(node));
        for (size_t i = 0; i < N; ++i) {
            if (names[i] == text) {
                out = static_cast<Enum>(i);
                return {};
            }
        }
        std::string expected;
        // Joins the accepted names for the message, each in backquotes, with commas between them
        // and "or" before the last: two names read config or managed, four read unknown, starting,
        // healthy or unhealthy.
        for (size_t i = 0; i < N; ++i)
            expected += (i ? (i + 1 == N ? " or `" : ", `") : "`") + std::string(names[i]) + "`";
        return NODE_READER.fail(node, "unknown variant `" + text + "`, expected " + expected);
    };
}

// Looked up by enum value in mode_name and health_name and searched by variant_into, so a value
// added to an enum needs its name at the same position here. These words are also what the record
// files contain; renaming one makes existing files fail to parse.
constexpr std::array<std::string_view, 2> MODE_NAMES { "config", "managed" };
constexpr std::array<std::string_view, 4> HEALTH_NAMES { "unknown", "starting", "healthy", "unhealthy" };

// True when the status of the path can be read. A missing path and one whose status cannot be read
// both give false, and the callers treat both as nothing there. Links are followed, so a link to a
// missing target counts as absent too.
bool path_exists(fs::path const& path)
{
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

Result<std::string> read_text(fs::path const& path)
{
    auto text = extension_host::read_whole_file(path);
    if (!text)
        return text.error();
    // Checked ahead of the parser, so bytes that are not UTF-8 are reported as a read failure and
    // not as a parse failure.
    if (!is_valid_utf8(*text))
        return Error { "stream did not contain valid UTF-8" };
    return text;
}

} // namespace

std::string_view mode_name(DependencyMode mode) { return MODE_NAMES[static_cast<size_t>(mode)]; }

std::string_view health_name(DependencyHealth health) { return HEALTH_NAMES[static_cast<size_t>(health)]; }

fs::path records_dir(fs::path const& config_dir) { return config_dir / "managed-dependencies"; }

fs::path managed_dependency_record_path(fs::path const& config_dir, std::string const& id)
{
    return records_dir(config_dir) / path_from_utf8(id + ".json");
}

Result<ManagedDependencyRecord> parse_managed_dependency_record(std::string_view text)
{
    // Duplicate keys are kept in the tree so that the steps after it can see and refuse them.
    auto root = QF_TRY(read_json_tree(text, { .duplicates = JsonDuplicates::Keep }));
    ManagedDependencyRecord record;
    std::optional<std::uint32_t> pid;
    // A null means that no process is recorded, the same as a missing key. The limit passed for
    // numbers is the largest 32-bit value, 4294967295, so the cast loses nothing.
    auto pid_into = [&pid](JsonNode const& node) -> Result<void> {
        if (node.kind == JsonNode::Kind::Null) {
            pid.reset();
            return {};
        }
        pid = static_cast<std::uint32_t>(QF_TRY(NODE_READER.unsigned_integer(node, 0xFFFFFFFFULL, "u32")));
        return {};
    };
    // The flag after each key says whether it must be present, which holds for id and packId
    // alone. The others keep the defaults of the struct: a file with just those two keys gives a
    // Config record of unknown health, with no credential and no process.
    QF_TRY_VOID(read_record(root, "struct ManagedDependencyRecord",
        {
            { "id", true, text_into(record.id) },
            { "packId", true, text_into(record.pack_id) },
            { "mode", false, variant_into(record.mode, MODE_NAMES) },
            { "baseUrl", false, text_into(record.base_url) },
            { "credential", false,
                [&record](JsonNode const& node) { return read_credential(node, record.credential); } },
            { "spawnedPid", false, pid_into },
            { "health", false, variant_into(record.health, HEALTH_NAMES) },
            { "declaredVersion", false, text_into(record.declared_version) },
            { "installedVersion", false, text_into(record.installed_version) },
            { "availableVersion", false, text_into(record.available_version) },
        }));
    record.spawned_pid = pid;
    return record;
}

std::string managed_dependency_file_text(ManagedDependencyRecord const& record)
{
    auto members = plain_members(record);
    std::string out = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        out += "  " + json_quoted(members[i].key) + ": ";
        // The nested object is written one level deeper, straight from the record, since its row
        // in the member list is empty.
        if (members[i].key == "credential") {
            auto inner = credential_members(record.credential);
            out += "{\n";
            for (size_t j = 0; j < inner.size(); ++j)
                out += "    " + json_quoted(inner[j].key) + ": " + inner[j].value
                    + (j + 1 < inner.size() ? ",\n" : "\n");
            out += "  }";
        } else {
            out += members[i].value;
        }
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out += "}";
    return out;
}

// Appends instead of returning a string, so managed_dependency_list_json can build a whole list in
// one buffer. The IPC commands parse this text again, so it must stay valid JSON.
void write_managed_dependency_json(ManagedDependencyRecord const& record, std::string& out)
{
    auto members = plain_members(record);
    out += '{';
    for (size_t i = 0; i < members.size(); ++i) {
        if (i)
            out += ',';
        out += json_quoted(members[i].key) + ":";
        if (members[i].key == "credential") {
            auto inner = credential_members(record.credential);
            out += '{';
            for (size_t j = 0; j < inner.size(); ++j)
                out += (j ? "," : "") + json_quoted(inner[j].key) + ":" + inner[j].value;
            out += '}';
        } else {
            out += members[i].value;
        }
    }
    out += '}';
}

std::string managed_dependency_list_json(std::vector<ManagedDependencyRecord> const& records)
{
    std::string out = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        if (i)
            out += ',';
        write_managed_dependency_json(records[i], out);
    }
    out += ']';
    return out;
}

// Separates three outcomes: no file gives an empty optional, a broken file gives an error, and
// otherwise the record is returned. The id inside the file is not compared with the one asked for.
Result<std::optional<ManagedDependencyRecord>> load_managed_dependency_record(
    fs::path const& config_dir, std::string const& id)
{
    auto path = managed_dependency_record_path(config_dir, id);
    if (!path_exists(path))
        return std::optional<ManagedDependencyRecord> {};
    auto text = read_text(path);
    if (!text)
        return Error { "managed_dependency read '" + id + "': " + text.error().message };
    auto record = parse_managed_dependency_record(*text);
    if (!record)
        return Error { "managed_dependency parse '" + id + "': " + record.error().message };
    return std::optional<ManagedDependencyRecord> { std::move(*record) };
}

Result<std::vector<ManagedDependencyRecord>> list_managed_dependency_records(fs::path const& config_dir)
{
    std::vector<ManagedDependencyRecord> records;
    auto dir = records_dir(config_dir);
    if (!path_exists(dir))
        return records;
    remove_stale_temps(dir);
    auto entries
        = QF_TRY(folder_entries(dir, "managed_dependency list dir: ", "managed_dependency list entry: "));
    for (auto const& path : entries) {
        auto name = path_to_utf8(path.filename());
        auto dot = name.rfind('.');
        // Takes names that have a stem and end in ".json". "a.b.json" passes; ".json" has its dot
        // at position 0 and is skipped, and "a.json.tmp" ends in "tmp", so the temporary file of a
        // save is not read as a record.
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "json")
            continue;
        auto text = read_text(path);
        if (!text)
            return Error { "managed_dependency read '" + name + "': " + text.error().message };
        auto record = parse_managed_dependency_record(*text);
        if (!record)
            return Error { "managed_dependency parse '" + name + "': " + record.error().message };
        records.push_back(std::move(*record));
    }
    // The folder gives its entries in no promised order, so sorting keeps the answer steady
    // between calls. The comparison goes by bytes, which puts "B" before "a"; records with equal
    // ids stay in folder order.
    std::stable_sort(
        records.begin(), records.end(), [](auto const& a, auto const& b) { return a.id < b.id; });
    return records;
}

// Replaces the whole file, so the record passed in must carry all its fields and not just the
// changed one. The file gets mode 0600, readable and writable by its owner alone.
Result<void> save_managed_dependency_record(fs::path const& config_dir, ManagedDependencyRecord const& record)
{
    // An empty id would give the file name ".json", which the listing skips.
    if (record.id.empty())
        return Error { "managed_dependency save: empty id" };
    // The id is the file's stem: one that would name another place is refused before anything is written.
    if (record.id == "." || record.id == ".." || record.id.find_first_of("/\\") != std::string::npos
        || record.id.find('\0') != std::string::npos)
        return Error { "managed_dependency save: invalid id '" + record.id + "'" };
    auto dir = records_dir(config_dir);
    std::error_code ec;
    // An existing folder is no error here, so the first save and later ones take the same path.
    fs::create_directories(dir, ec);
    if (ec)
        return Error { "managed_dependency create dir: " + os_error_text(ec.value()) };
    // A complete temporary file renamed over the record: a reader sees the old or the new text.
    return replace_file(managed_dependency_record_path(config_dir, record.id),
        managed_dependency_file_text(record),
        ReplaceFile { .error_prefix = "managed_dependency write tmp: ",
            .commit_error_prefix = "managed_dependency rename onto record: ",
            .mode = 0600 });
}

// Removes just the file. A process named in the record is not touched, so a caller that wants it
// ended must do that first, while the process id can still be read. A file that vanishes between
// the check and the removal still counts as success.
Result<void> delete_managed_dependency_record(fs::path const& config_dir, std::string const& id)
{
    auto path = managed_dependency_record_path(config_dir, id);
    if (!path_exists(path))
        return {};
    std::error_code ec;
    fs::remove(path, ec);
    if (ec)
        return Error { "managed_dependency remove '" + id + "': " + os_error_text(ec.value()) };
    return {};
}

// Matches on the pack and not on the record's id. The listing comes first, so one malformed record
// file makes this fail before anything is deleted.
Result<void> unregister_pack_dependencies(fs::path const& config_dir, std::string const& pack_id)
{
    auto records = QF_TRY(list_managed_dependency_records(config_dir));
    for (auto const& record : records) {
        if (record.pack_id == pack_id)
            QF_TRY_VOID(delete_managed_dependency_record(config_dir, record.id));
    }
    return {};
}

} // namespace qf::managed_dependency
