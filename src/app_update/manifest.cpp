#include "app_update/manifest.h"

#include "app_update/endpoints.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/strict_json.h"
#include "common/text.h"

#include <cstdint>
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

using json_record::list_of;
using json_record::read_string;
using json_record::RecordView;
using json_record::ValueAt;

// The manifest's wording: the program's own, except that a record given as an array of the wrong length
// always names how many fields it has.
class ManifestWording final : public json_record::LocatedWording {
public:
    Error bad_length(Json const& array, std::string_view record, size_t fields, size_t) const override
    {
        return Error { "invalid length " + std::to_string(array.size()) + ", expected " + std::string(record)
            + " with " + std::to_string(fields) + " elements" };
    }
};

ManifestWording const WORDING;

// A record written as an object (members by key, unknown ones skipped) or as an array of its values in
// declaration order (trailing optional ones may be left out).
Result<RecordView> open(Json const& value, std::string_view name, size_t fields, size_t required)
{
    return RecordView::open(value, name, fields, required, WORDING);
}

// Only a non-negative integer literal; one beyond `max` is out of range.
Result<std::uint64_t> read_unsigned(Json const& value, ValueAt const& at, std::uint64_t max, char const* name)
{
    if (!value.is_number_unsigned())
        return at.mismatch(value, name);
    auto number = value.get<std::uint64_t>();
    if (number > max)
        return at.invalid(value, "invalid value: integer `" + std::to_string(number) + "`, expected " + name);
    return number;
}

Result<std::uint64_t> read_u64(Json const& value, ValueAt const& at)
{
    return read_unsigned(value, at, UINT64_MAX, "u64");
}

Result<std::uint32_t> read_u32(Json const& value, ValueAt const& at)
{
    return static_cast<std::uint32_t>(QF_TRY(read_unsigned(value, at, 0xFFFFFFFFULL, "u32")));
}

Result<ManifestSource> read_source(Json const& value)
{
    auto view = QF_TRY(open(value, "struct ManifestSource", 5, 2));
    ManifestSource source;
    source.host = QF_TRY(view.field(0, "host", read_string));
    source.url = QF_TRY(view.field(1, "url", read_string));
    source.sha256 = QF_TRY(view.field_or(2, "sha256", read_string, source.sha256));
    source.size = QF_TRY(view.field_or(3, "size", read_u64, source.size));
    source.object_key = QF_TRY(view.optional_field(4, "objectKey", read_string));
    return source;
}

Result<ManifestTarget> read_target(Json const& value)
{
    auto view = QF_TRY(open(value, "struct ManifestTarget", 5, 0));
    ManifestTarget target;
    target.url = QF_TRY(view.field_or(0, "url", read_string, target.url));
    target.sha256 = QF_TRY(view.field_or(1, "sha256", read_string, target.sha256));
    target.size = QF_TRY(view.field_or(2, "size", read_u64, target.size));
    target.signature = QF_TRY(view.optional_field(3, "signature", read_string));
    target.sources = QF_TRY(view.field_or(4, "sources", list_of(read_source), target.sources));
    return target;
}

Result<std::map<std::string, ManifestTarget>> read_targets(Json const& value, ValueAt const& at)
{
    if (!value.is_object())
        return at.mismatch(value, "a map");
    std::map<std::string, ManifestTarget> targets;
    for (auto const& [key, target] : value.items())
        targets[key] = QF_TRY(read_target(target));
    return targets;
}

Result<FlavorSection> read_flavor(Json const& value)
{
    auto view = QF_TRY(open(value, "struct FlavorSection", 1, 0));
    FlavorSection flavor;
    flavor.platforms = QF_TRY(view.field_or(0, "platforms", read_targets, flavor.platforms));
    return flavor;
}

Result<UpdateManifest> read_manifest(Json const& value)
{
    auto view = QF_TRY(open(value, "struct UpdateManifest", 9, 4));
    UpdateManifest manifest;
    manifest.schema = QF_TRY(view.field(0, "schema", read_u32));
    manifest.product = QF_TRY(view.field_or(1, "product", read_string, manifest.product));
    manifest.channel = QF_TRY(view.field_or(2, "channel", read_string, manifest.channel));
    manifest.version = QF_TRY(view.field(3, "version", read_string));
    manifest.pub_date = QF_TRY(view.field_or(4, "pub_date", read_string, manifest.pub_date));
    manifest.notes = QF_TRY(view.field_or(5, "notes", read_string, manifest.notes));
    manifest.notes_url = QF_TRY(view.field_or(6, "notes_url", read_string, manifest.notes_url));
    manifest.platforms = QF_TRY(view.field_or(7, "platforms", read_targets, manifest.platforms));
    manifest.lite = QF_TRY(view.optional_field(8, "lite", read_flavor));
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
    auto read = read_manifest(*document);
    if (!read)
        return Error { "update manifest parse: " + read.error().message };
    auto manifest = std::move(read).value();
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
