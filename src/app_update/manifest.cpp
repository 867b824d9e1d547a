#include "app_update/manifest.h"

#include "app_update/endpoints.h"
#include "common/json_full.h"
#include "common/strict_json.h"
#include "common/text.h"

#include <functional>
#include <optional>
#include <set>
#include <string_view>

namespace qf::app_update {

namespace {

// Where a JSON value sits in the document, so that duplicate keys are refused in records but allowed in
// the maps of target keys (the later entry wins there) and in values the manifest does not read.
enum class Role { Manifest, Flavor, TargetMap, Target, SourceList, Source, Other };

// The role of a member (by key) or element (by index) of a value in `parent`'s role.
Role child_role(Role parent, bool in_array, std::string_view key, std::size_t index)
{
    switch (parent) {
    case Role::Manifest:
        if (in_array)
            return index == 7 ? Role::TargetMap : index == 8 ? Role::Flavor : Role::Other;
        return key == "platforms" ? Role::TargetMap : key == "lite" ? Role::Flavor : Role::Other;
    case Role::Flavor:
        return (in_array ? index == 0 : key == "platforms") ? Role::TargetMap : Role::Other;
    case Role::TargetMap:
        return in_array ? Role::Other : Role::Target;
    case Role::Target:
        return (in_array ? index == 4 : key == "sources") ? Role::SourceList : Role::Other;
    case Role::SourceList:
        return in_array ? Role::Source : Role::Other;
    default:
        return Role::Other;
    }
}

// The first key given twice in one object where the role refuses that, in the order of the text.
std::optional<std::string> repeated_record_key(JsonNode const& node, Role role)
{
    if (role == Role::Other)
        return std::nullopt; // nothing below is read as a record
    if (node.kind == JsonNode::Kind::Object) {
        std::set<std::string_view> keys;
        for (auto const& [key, value] : node.members) {
            if (role != Role::TargetMap && !keys.insert(key).second)
                return key;
            if (auto repeated = repeated_record_key(value, child_role(role, false, key, 0)))
                return repeated;
        }
    } else if (node.kind == JsonNode::Kind::Array) {
        for (std::size_t i = 0; i < node.elements.size(); ++i) {
            if (auto repeated = repeated_record_key(node.elements[i], child_role(role, true, {}, i)))
                return repeated;
        }
    }
    return std::nullopt;
}

struct ReadError {
    std::string message;
};

[[noreturn]] void invalid_type(Json const& value, char const* expected)
{
    throw ReadError { "invalid type: " + message_value(value) + ", expected " + expected };
}

std::string read_string(Json const& value)
{
    if (!value.is_string())
        invalid_type(value, "a string");
    return value.get<std::string>();
}

std::optional<std::string> read_optional_string(Json const& value)
{
    if (value.is_null())
        return std::nullopt;
    return read_string(value);
}

std::uint64_t read_u64(Json const& value)
{
    if (!value.is_number_unsigned())
        invalid_type(value, "u64");
    return value.get<std::uint64_t>();
}

std::uint32_t read_u32(Json const& value)
{
    if (!value.is_number_unsigned())
        invalid_type(value, "u32");
    auto number = value.get<std::uint64_t>();
    if (number > 0xFFFFFFFFULL)
        throw ReadError { "invalid value: integer `" + std::to_string(number) + "`, expected u32" };
    return static_cast<std::uint32_t>(number);
}

// One record member: its key, whether it must be there, and how its value is stored.
struct Field {
    char const* key;
    bool required;
    std::function<void(Json const&)> read;
};

// A record written as an object (members by key, unknown ones skipped) or as an array of its values in
// declaration order (trailing ones may be left out).
void read_record(Json const& value, char const* name, std::vector<Field> const& fields)
{
    if (value.is_object()) {
        for (auto const& field : fields) {
            auto it = value.find(field.key);
            if (it == value.end()) {
                if (field.required)
                    throw ReadError { std::string("missing field `") + field.key + "`" };
                continue;
            }
            field.read(*it);
        }
        return;
    }
    if (value.is_array()) {
        std::size_t required = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required)
                required = i + 1;
        }
        if (value.size() < required || value.size() > fields.size())
            throw ReadError { "invalid length " + std::to_string(value.size()) + ", expected struct " + name
                + " with " + std::to_string(fields.size()) + " elements" };
        for (std::size_t i = 0; i < value.size(); ++i)
            fields[i].read(value[i]);
        return;
    }
    invalid_type(value, (std::string("struct ") + name).c_str());
}

ManifestSource read_source(Json const& value)
{
    ManifestSource source;
    read_record(value, "ManifestSource",
        {
            { "host", true, [&](Json const& v) { source.host = read_string(v); } },
            { "url", true, [&](Json const& v) { source.url = read_string(v); } },
            { "sha256", false, [&](Json const& v) { source.sha256 = read_string(v); } },
            { "size", false, [&](Json const& v) { source.size = read_u64(v); } },
            { "objectKey", false, [&](Json const& v) { source.object_key = read_optional_string(v); } },
        });
    return source;
}

ManifestTarget read_target(Json const& value)
{
    ManifestTarget target;
    read_record(value, "ManifestTarget",
        {
            { "url", false, [&](Json const& v) { target.url = read_string(v); } },
            { "sha256", false, [&](Json const& v) { target.sha256 = read_string(v); } },
            { "size", false, [&](Json const& v) { target.size = read_u64(v); } },
            { "signature", false, [&](Json const& v) { target.signature = read_optional_string(v); } },
            { "sources", false,
                [&](Json const& v) {
                    if (!v.is_array())
                        invalid_type(v, "a sequence");
                    for (auto const& element : v)
                        target.sources.push_back(read_source(element));
                } },
        });
    return target;
}

std::map<std::string, ManifestTarget> read_targets(Json const& value)
{
    if (!value.is_object())
        invalid_type(value, "a map");
    std::map<std::string, ManifestTarget> targets;
    for (auto const& [key, target] : value.items())
        targets[key] = read_target(target);
    return targets;
}

UpdateManifest read_manifest(Json const& value)
{
    UpdateManifest manifest;
    read_record(value, "UpdateManifest",
        {
            { "schema", true, [&](Json const& v) { manifest.schema = read_u32(v); } },
            { "product", false, [&](Json const& v) { manifest.product = read_string(v); } },
            { "channel", false, [&](Json const& v) { manifest.channel = read_string(v); } },
            { "version", true, [&](Json const& v) { manifest.version = read_string(v); } },
            { "pub_date", false, [&](Json const& v) { manifest.pub_date = read_string(v); } },
            { "notes", false, [&](Json const& v) { manifest.notes = read_string(v); } },
            { "notes_url", false, [&](Json const& v) { manifest.notes_url = read_string(v); } },
            { "platforms", false, [&](Json const& v) { manifest.platforms = read_targets(v); } },
            { "lite", false,
                [&](Json const& v) {
                    if (v.is_null())
                        return;
                    FlavorSection flavor;
                    read_record(v, "FlavorSection", { { "platforms", false, [&](Json const& p) {
                                                           flavor.platforms = read_targets(p);
                                                       } } });
                    manifest.lite = std::move(flavor);
                } },
        });
    return manifest;
}

// The document with the JSON library's messages as they are (tag included). The manifest comes from
// outside, so its nesting is bounded like every other such document.
Result<Json> parse_document(std::string_view bytes)
{
    auto tree = QF_TRY(read_json_tree(bytes,
        { .duplicates = JsonDuplicates::Keep,
            .messages = JsonMessages::LibraryTagged,
            .byte_order_mark = JsonByteOrderMark::Skip,
            .max_nesting = MAX_JSON_DEPTH }));
    if (auto key = repeated_record_key(tree, Role::Manifest))
        return Error { "duplicate field `" + *key + "`" };
    return json_of_node(tree);
}

} // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view bytes)
{
    auto document = parse_document(bytes);
    if (!document)
        return Error { "update manifest parse: " + document.error().message };
    UpdateManifest manifest;
    try {
        manifest = read_manifest(*document);
    } catch (ReadError const& error) {
        return Error { "update manifest parse: " + error.message };
    }
    if (manifest.schema != 1)
        return Error { "update manifest schema " + std::to_string(manifest.schema)
            + " unsupported (expected 1)" };
    if (trim_view(manifest.version).empty())
        return Error { "update manifest: empty version" };
    if (!trim_view(manifest.product).empty() && manifest.product != UPDATE_PRODUCT)
        return Error { "update manifest is for product '" + manifest.product + "' (expected '"
            + UPDATE_PRODUCT + "')" };
    return manifest;
}

ManifestTarget const* find_platform_target(std::map<std::string, ManifestTarget> const& platforms)
{
    auto it = platforms.find(UPDATE_TARGET);
    return it == platforms.end() ? nullptr : &it->second;
}

std::vector<ManifestSource> package_download_sources(ManifestTarget const& target)
{
    if (!target.sources.empty())
        return target.sources;
    if (trim_view(target.url).empty())
        return {};
    ManifestSource source;
    source.host = "manifest";
    source.url = target.url;
    source.sha256 = target.sha256;
    source.size = target.size;
    return { source };
}

std::string missing_update_target_error()
{
    return std::string("清单里没有 ") + UPDATE_FLAVOR + " / " + UPDATE_TARGET + " 的条目";
}

} // namespace qf::app_update
