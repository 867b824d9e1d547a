/*
 * Turns the text of a pack's `pack.json` into typed records and decides whether the host can
 * accept them. read_pack_manifest is the way in for a folder: it loads the file, hands the text to
 * parse_pack_manifest, then checks apiVersion and id. Parsing builds a JSON tree and walks it from
 * the top, with a reader per record type filling the struct passed as `out`; the first failure
 * ends the walk. Permissions stay plain text until validate_pack_permissions, which the loader and
 * the installer run as a second step.
 */
#include "extension_host/manifest.h"

#include "common/file_io.h"
#include "common/json_record.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "file_ops/archive.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>

namespace qf::extension_host {

namespace {

using json_record::bool_into;
using json_record::i32_into;
using json_record::list_into;
using json_record::NODE_READER;
using json_record::optional_text_into;
using json_record::optional_texts_into;
using json_record::read_record;
using json_record::text_into;
using json_record::texts_into;

// The rows in these readers tie a JSON name to a writer that refers to a field of `out`. A new
// field needs a row here as well as a member in the struct, or parsing will not fill it.
Result<void> read_route(JsonNode const& node, RouteContribution& out)
{
    return read_record(node, "struct RouteContribution",
        { { "path", true, text_into(out.path) }, { "name", true, text_into(out.name) },
            { "entry", true, text_into(out.entry) } });
}

Result<void> read_side_nav(JsonNode const& node, SideNavContribution& out)
{
    return read_record(node, "struct SideNavContribution",
        { { "id", true, text_into(out.id) }, { "labelKey", true, text_into(out.label_key) },
            { "to", true, text_into(out.to) }, { "order", true, i32_into(out.order) } });
}

Result<void> read_command(JsonNode const& node, CommandContribution& out)
{
    return read_record(node, "struct CommandContribution",
        { { "id", true, text_into(out.id) }, { "labelKey", true, text_into(out.label_key) },
            { "route", false, optional_text_into(out.route) } });
}

// Accepts two shapes: the bare string "self", or an object with the single key "shared".
// `{"shared": "node"}` sets SharedRuntime::Node, while "self" leaves `shared` empty, which is also
// the state of a sidecar that names no runtime.
Result<void> read_sidecar_runtime(JsonNode const& node, SidecarRuntime& out)
{
    static constexpr char const* OUTER = "expected `self` or `shared`";
    if (node.kind == JsonNode::Kind::String) {
        if (node.text == "self") {
            out.shared.reset();
            return {};
        }
        // A known name in the wrong shape gets its own message, so the writer of the manifest
        // learns that "shared" needs a value instead of reading that it is unknown.
        if (node.text == "shared")
            return NODE_READER.fail(node, "invalid type: unit variant, expected newtype variant");
        return NODE_READER.fail(node, "unknown variant `" + node.text + "`, " + OUTER);
    }
    if (node.kind != JsonNode::Kind::Object)
        return NODE_READER.mismatch(node, "enum SidecarRuntime");
    // Repeated names are kept in the tree, so `{"shared": "python", "shared": "node"}` counts as
    // two members and is refused here, not settled by the last one. The check also makes front()
    // below valid, since an empty object stops here.
    if (node.members.size() != 1)
        return NODE_READER.fail(node, "invalid value: map, expected map with a single key");
    auto const& [key, value] = node.members.front();
    if (key == "self")
        return NODE_READER.fail(node, "invalid type: newtype variant, expected unit variant");
    if (key != "shared")
        return NODE_READER.fail(node, "unknown variant `" + key + "`, " + OUTER);
    auto name = QF_TRY(NODE_READER.string(value));
    if (name == "python")
        out.shared = SharedRuntime::Python;
    else if (name == "node")
        out.shared = SharedRuntime::Node;
    else
        return NODE_READER.fail(value, "unknown variant `" + name + "`, expected `python` or `node`");
    return {};
}

// Fills the map entry by entry, so a value that is not a string fails after earlier names have
// been stored. That partial map goes no further, because parse_pack_manifest drops the whole
// manifest on an error.
Result<void> read_env_map(JsonNode const& node, std::map<std::string, std::string>& out)
{
    QF_TRY_VOID(NODE_READER.object(node, "a map"));
    out.clear();
    for (auto const& [key, value] : node.members)
        out[key] = QF_TRY(NODE_READER.string(value)); // a name written twice keeps its last value
    return {};
}

// `workingDirRel` is stored as written; whether it stays inside the pack is checked later by
// validate_pack_permissions. `runtime` and `env` go through lambdas because their readers take the
// node and the field together.
Result<void> read_sidecar(JsonNode const& node, SidecarContribution& out)
{
    return read_record(node, "struct SidecarContribution",
        { { "id", true, text_into(out.id) }, { "command", true, text_into(out.command) },
            { "args", true, texts_into(out.args) },
            { "workingDirRel", false, optional_text_into(out.working_dir_rel) },
            { "runtime", false, [&out](JsonNode const& n) { return read_sidecar_runtime(n, out.runtime); } },
            { "env", false, [&out](JsonNode const& n) { return read_env_map(n, out.env); } },
            { "portEnv", false, optional_text_into(out.port_env) } });
}

// Matches the text against config_kind_name, so reading and naming share one set of spellings. A
// new kind must be added to KINDS and to the message below; otherwise its name is refused although
// config_kind_name knows it.
Result<void> read_config_kind(JsonNode const& node, ConfigKind& out)
{
    if (node.kind != JsonNode::Kind::String)
        return NODE_READER.mismatch(node, "enum ConfigKind");
    static constexpr ConfigKind KINDS[] = { ConfigKind::String, ConfigKind::Secret, ConfigKind::Number,
        ConfigKind::Boolean, ConfigKind::Enum };
    for (auto kind : KINDS) {
        if (config_kind_name(kind) == node.text) {
            out = kind;
            return {};
        }
    }
    return NODE_READER.fail(node,
        "unknown variant `" + node.text
            + "`, expected one of `string`, `secret`, `number`, `boolean`, `enum`");
}

// Rows that may be absent leave the struct's defaults standing: a row without `kind` is a String.
// `default` is kept as text whatever the kind is; overlay_definition converts it later, and also
// puts the id in place of an empty title.
Result<void> read_config(JsonNode const& node, ConfigContribution& out)
{
    return read_record(node, "struct ConfigContribution",
        { { "id", true, text_into(out.id) }, { "title", false, text_into(out.title) },
            { "titleKey", false, optional_text_into(out.title_key) },
            { "description", false, text_into(out.description) },
            { "descriptionKey", false, optional_text_into(out.description_key) },
            { "kind", false, [&out](JsonNode const& n) { return read_config_kind(n, out.kind); } },
            { "enumValues", false, optional_texts_into(out.enum_values) },
            { "required", false, bool_into(out.required) },
            { "managedReadonly", false, bool_into(out.managed_readonly) },
            { "default", false, optional_text_into(out.default_value) },
            { "env", false, optional_text_into(out.env) },
            { "settingKey", false, optional_text_into(out.setting_key) },
            { "order", false, i32_into(out.order) }, { "packId", false, optional_text_into(out.pack_id) },
            { "packName", false, optional_text_into(out.pack_name) } });
}

Result<void> read_search(JsonNode const& node, SearchEntryContribution& out)
{
    return read_record(node, "struct SearchEntryContribution",
        { { "id", true, text_into(out.id) }, { "labelKey", true, text_into(out.label_key) },
            { "keywords", false, texts_into(out.keywords) }, { "route", true, text_into(out.route) },
            { "packId", false, optional_text_into(out.pack_id) },
            { "packName", false, optional_text_into(out.pack_name) } });
}

Result<void> read_section(JsonNode const& node, ExtensionsSectionContribution& out)
{
    return read_record(node, "struct ExtensionsSectionContribution",
        { { "id", true, text_into(out.id) }, { "labelKey", true, text_into(out.label_key) },
            { "entry", true, text_into(out.entry) }, { "order", false, i32_into(out.order) },
            { "packId", false, text_into(out.pack_id) } });
}

// Hands list_into the reader for one element of each list. The order of the rows is not the order
// of use; the lists are independent of one another, and the rules that tie them to permissions are
// checked elsewhere.
Result<void> read_contributions(JsonNode const& node, FeaturePackContributions& out)
{
    return read_record(node, "struct FeaturePackContributions",
        { { "sideNav", false, list_into(out.side_nav, read_side_nav) },
            { "routes", false, list_into(out.routes, read_route) },
            { "commands", false, list_into(out.commands, read_command) },
            { "sidecars", false, list_into(out.sidecars, read_sidecar) },
            { "config", false, list_into(out.config, read_config) },
            { "search", false, list_into(out.search, read_search) },
            { "extensionsSections", false, list_into(out.extensions_sections, read_section) } });
}

// An explicit null means the same as no entry. Otherwise both versions are read into a local
// first, so `out` changes only when the record is complete. The versions are kept as text and not
// compared here.
Result<void> read_gateway_compat(JsonNode const& node, std::optional<GatewayCompat>& out)
{
    if (node.kind == JsonNode::Kind::Null) {
        out.reset();
        return {};
    }
    GatewayCompat compat;
    QF_TRY_VOID(read_record(node, "struct GatewayCompat",
        { { "minVersion", true, text_into(compat.min_version) },
            { "maxVersion", true, text_into(compat.max_version) } }));
    out = std::move(compat);
    return {};
}

} // namespace

// A missing file is an error here, unlike in read_file_if_exists, which reports it as an empty
// optional. An existing file of zero bytes is still a success with an empty text. Callers put
// their own context before the message, as read_pack_manifest does.
Result<std::string> read_whole_file(std::filesystem::path const& path)
{
    auto bytes = QF_TRY(read_file_if_exists(path, ""));
    if (!bytes)
        return Error { os_error_text(ENOENT) };
    return std::move(*bytes);
}

// Gives the camelCase spelling even when the manifest used the other accepted one: "fs_provider"
// is read as FsProvider and named "fsProvider" here.
std::string_view permission_name(PackPermission permission)
{
    switch (permission) {
    case PackPermission::UiCommands:
        return "uiCommands";
    case PackPermission::FsProvider:
        return "fsProvider";
    case PackPermission::Network:
        return "network";
    case PackPermission::SpawnSidecar:
        return "spawnSidecar";
    }
    return "";
}

// These names are also what read_config_kind compares with, so changing one changes which
// manifests parse.
std::string_view config_kind_name(ConfigKind kind)
{
    switch (kind) {
    case ConfigKind::String:
        return "string";
    case ConfigKind::Secret:
        return "secret";
    case ConfigKind::Number:
        return "number";
    case ConfigKind::Boolean:
        return "boolean";
    case ConfigKind::Enum:
        return "enum";
    }
    return "string";
}

// Checks shape only, so a text can parse and still be refused by read_pack_manifest.
Result<FeaturePackManifest> parse_pack_manifest(std::string_view text)
{
    // Repeated names must survive into the tree, since the readers decide what they mean:
    // read_env_map lets the last one win, while read_sidecar_runtime refuses them.
    auto root = QF_TRY(read_json_tree(text, { .duplicates = JsonDuplicates::Keep }));
    FeaturePackManifest out;
    QF_TRY_VOID(read_record(root, "struct FeaturePackManifest",
        { { "id", true, text_into(out.id) }, { "name", true, text_into(out.name) },
            { "version", true, text_into(out.version) }, { "apiVersion", true, text_into(out.api_version) },
            { "description", false, text_into(out.description) },
            { "permissions", false, texts_into(out.permissions) },
            { "contributions", true,
                [&out](JsonNode const& n) { return read_contributions(n, out.contributions); } },
            { "gatewayCompat", false,
                [&out](JsonNode const& n) { return read_gateway_compat(n, out.gateway_compat); } } }));
    return out;
}

bool is_valid_pack_id(std::string_view id)
{
    // The id names the pack's folder beside the host's own files: the state file and the file of the
    // uninstalled packs' settings with their lock files, and the working names of extraction, staging and
    // parking, which all start with a dot.
    if (id.empty() || id.starts_with('.'))
        return false;
    // Compares the whole name or the name plus ".lock", not just the prefix: "state.json" and
    // "state.json.lock" are refused, "state.json.bak" and "state.jsonx" are allowed.
    for (std::string_view own : { "state.json", "uninstalled-settings.json" })
        if (id.starts_with(own) && (id.size() == own.size() || id.substr(own.size()) == ".lock"))
            return false;
    // Tests bytes, not characters, so a letter outside ASCII fails on its first byte. Slashes fail
    // too, which keeps the id a single path component.
    for (unsigned char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string invalid_pack_id_message(std::string_view id)
{
    return "Invalid Feature Pack id '" + std::string(id) + "' (must match ^[A-Za-z0-9._-]+$)";
}

// The id is not compared with the folder's name. load_from_disk registers a pack under the
// manifest's id, and an installation names the destination folder after it.
Result<FeaturePackManifest> read_pack_manifest(std::filesystem::path const& folder)
{
    auto path = folder / "pack.json";
    auto bytes = read_whole_file(path);
    if (!bytes)
        return Error { "Failed to read pack.json at " + path_to_utf8(path) + ": " + bytes.error().message };
    auto manifest = parse_pack_manifest(*bytes);
    if (!manifest)
        return Error { "Failed to parse pack.json: " + manifest.error().message };
    // Compared as exact text, so there is no notion of a newer or older version. It comes after
    // parsing, so a manifest of another layout may fail as a parse error before its apiVersion is
    // looked at.
    if (manifest->api_version != FEATURE_PACK_API_VERSION)
        return Error { "Unsupported Feature Pack apiVersion '" + manifest->api_version + "' (expected "
            + FEATURE_PACK_API_VERSION + ")" };
    if (!is_valid_pack_id(manifest->id))
        return Error { invalid_pack_id_message(manifest->id) };
    return manifest;
}

// Maps the requested texts to enum values, then holds the contributions against them. The first
// violation refuses the manifest as a whole; load_from_disk then lists the folder as a crashed
// pack with this message.
Result<std::vector<PackPermission>> validate_pack_permissions(FeaturePackManifest const& manifest)
{
    struct Spelling {
        std::string_view text;
        PackPermission permission;
    };
    // Two spellings may lead to one permission. A new permission needs its rows here, a case in
    // permission_name and a place in the error text below.
    static constexpr Spelling SPELLINGS[] = {
        { "uiCommands", PackPermission::UiCommands },
        { "ui_commands", PackPermission::UiCommands },
        { "fsProvider", PackPermission::FsProvider },
        { "fs_provider", PackPermission::FsProvider },
        { "network", PackPermission::Network },
        { "spawnSidecar", PackPermission::SpawnSidecar },
        { "spawn_sidecar", PackPermission::SpawnSidecar },
    };
    std::vector<PackPermission> out;
    for (auto const& text : manifest.permissions) {
        std::optional<PackPermission> found;
        for (auto const& spelling : SPELLINGS)
            if (spelling.text == text)
                found = spelling.permission;
        if (!found)
            return Error { "Unknown permission '" + text
                + "' (vNext allowlist: uiCommands, fsProvider, network, spawnSidecar)" };
        // Duplicates are judged by value, not by text: ["ui_commands", "network", "uiCommands"]
        // gives UiCommands, Network.
        if (std::find(out.begin(), out.end(), *found) == out.end())
            out.push_back(*found);
    }
    auto has = [&](PackPermission p) { return std::find(out.begin(), out.end(), p) != out.end(); };
    // Tested after the loop because the permission may stand anywhere in the list.
    if (!manifest.contributions.sidecars.empty() && !has(PackPermission::SpawnSidecar))
        return Error { "sidecars declared but permission 'spawnSidecar' was not requested" };
    if (!manifest.contributions.search.empty() && !has(PackPermission::UiCommands))
        return Error { "search declared but permission 'uiCommands' was not requested" };
    // A sidecar's working folder becomes a path below the pack folder: it must stay inside it.
    for (auto const& sidecar : manifest.contributions.sidecars) {
        // Absent and empty both mean that no subfolder was asked for, so there is no path to
        // check.
        if (!sidecar.working_dir_rel || sidecar.working_dir_rel->empty())
            continue;
        // The same check that archive entry names pass through during extraction.
        if (!file_ops::safe_entry_components(*sidecar.working_dir_rel))
            return Error { "sidecar '" + sidecar.id + "' workingDirRel '" + *sidecar.working_dir_rel
                + "' must be a folder inside the pack" };
    }
    return out;
}

// The settings overlay and the note of an uninstalled pack's settings both use this key, so a
// change in how it is built would separate users from values stored under the old one. For pack
// "demo" and row "token" without a settingKey it is "ext.demo.token".
std::string effective_setting_key(std::string_view pack_id, ConfigContribution const& config)
{
    if (config.setting_key) {
        // A settingKey of nothing but spaces counts as not given and falls through to the built
        // key.
        auto trimmed = trim_unicode_space(*config.setting_key);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return "ext." + std::string(pack_id) + "." + config.id;
}

} // namespace qf::extension_host
