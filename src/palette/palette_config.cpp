/*
 * Reads command-palette.json into a PaletteConfig and turns a config into JSON for the page. The
 * text becomes a tree of raw nodes, pick_record sorts a record's nodes into slots, and the read
 * functions check and convert each slot. The slots point into that tree, so it must outlive them.
 * The first error abandons the whole parse, and read_palette_config_file then answers with a
 * default config.
 */
#include "palette/palette_config.h"

#include "common/json_full.h"
#include "ipc/answers.h"
#include "settings/file_text.h"
#include "settings/raw_json.h"

namespace qf::palette {

namespace {

// The document counts as level 1; containers that are read may go no deeper.
constexpr size_t MAX_DEPTH = 127;

Error invalid_type(JsonNode const& node, std::string_view expected)
{
    return Error { "invalid type: " + settings::raw_kind_text(node) + ", expected " + std::string(expected) };
}

bool is_string(JsonNode const& node) { return node.kind == JsonNode::Kind::String; }

// Picks the named fields of an object, refusing a field given twice; other members are ignored.
template<size_t N>
Result<void> pick_fields(JsonNode const& node, char const* const (&names)[N], JsonNode const* (&slots)[N])
{
    for (auto const& [name, value] : node.members) {
        for (size_t i = 0; i < N; ++i) {
            if (name != names[i])
                continue;
            // The slot is filled even by a null value, so a repeated field is refused whatever its
            // values are. Callers must pass slots that start as nullptr.
            if (slots[i])
                return Error { std::string("duplicate field `") + names[i] + "`" };
            slots[i] = &value;
        }
    }
    return {};
}

// The fields of a record written as an object (by name) or as an array (by position, at most N);
// anything else is refused as not `what`.
template<size_t N>
Result<void> pick_record(
    JsonNode const& node, char const* const (&names)[N], JsonNode const* (&slots)[N], std::string_view what)
{
    if (node.kind == JsonNode::Kind::Object)
        return pick_fields(node, names, slots);
    if (node.kind != JsonNode::Kind::Array)
        return invalid_type(node, what);
    if (node.elements.size() > N)
        return Error { "invalid length " + std::to_string(node.elements.size()) + ", expected at most "
            + std::to_string(N) + " elements" };
    // Position stands for name: ["run", null, {"a": 1}] fills enter, capabilityId and arguments in
    // turn. A shorter array leaves the later slots nullptr, as if those fields were missing.
    for (size_t i = 0; i < node.elements.size(); ++i)
        slots[i] = &node.elements[i];
    return {};
}

Result<PaletteToolAction> read_action(JsonNode const& node, size_t level)
{
    static constexpr char const* const NAMES[] = { "enter", "capabilityId", "arguments" };
    JsonNode const* slots[3] = { nullptr, nullptr, nullptr };
    QF_TRY_VOID(pick_record(node, NAMES, slots, "a tool action"));
    PaletteToolAction action;
    if (slots[0]) {
        // A null is refused here, while for the two fields below it means the same as a missing
        // field.
        if (!is_string(*slots[0]))
            return invalid_type(*slots[0], "a string");
        action.enter = slots[0]->text;
    }
    if (slots[1] && slots[1]->kind != JsonNode::Kind::Null) {
        if (!is_string(*slots[1]))
            return invalid_type(*slots[1], "a string");
        action.capability_id = slots[1]->text;
    }
    if (slots[2] && slots[2]->kind != JsonNode::Kind::Null) {
        // The action sits at level 3, below the document and the toolActions map, so arguments
        // with a raw depth of 124 pass and 125 are refused. The test precedes the conversion,
        // which therefore never sees deeper input.
        if (level + settings::raw_depth(*slots[2]) > MAX_DEPTH)
            return Error { "recursion limit exceeded" };
        action.arguments = json_of_node(*slots[2], JsonKeyOrder::Sorted);
    }
    return action;
}

Result<std::uint32_t> read_schema_version(JsonNode const& node)
{
    auto value = settings::raw_scalar(node);
    // A fraction such as 1.5 is a wrong type, whereas an integer out of range, such as 4294967296,
    // is a wrong value.
    if (!value.is_number() || value.is_number_float())
        return invalid_type(node, "u32");
    // The sign is tested before the value is fetched as unsigned, since a negative number would
    // wrap to a large one.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFull)
        return Error { "invalid value: integer `" + value.dump() + "`, expected u32" };
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

} // namespace

Result<PaletteConfig> read_palette_config(std::string_view text)
{
    auto root = QF_TRY(settings::parse_raw_json(text));
    static constexpr char const* const NAMES[] = { "schemaVersion", "toolActions" };
    JsonNode const* slots[2] = { nullptr, nullptr };
    QF_TRY_VOID(pick_record(root, NAMES, slots, "a palette configuration"));
    PaletteConfig config;
    if (slots[0])
        config.schema_version = QF_TRY(read_schema_version(*slots[0]));
    if (slots[1]) {
        auto const& actions = *slots[1];
        // Unlike the records, this map has no array form, and null is refused too; leaving the
        // field out gives no actions.
        if (actions.kind != JsonNode::Kind::Object)
            return invalid_type(actions, "a map");
        for (auto const& [id, action] : actions.members)
            config.tool_actions[id] = QF_TRY(read_action(action, 3)); // a later entry of the same id counts
    }
    return config;
}

PaletteConfig read_palette_config_file(std::filesystem::path const& folder)
{
    auto text = settings::read_utf8_file(folder / "command-palette.json");
    // A failed read and a read that yields no text both end in the defaults, so the caller cannot
    // tell them apart.
    if (!text || !*text)
        return PaletteConfig {};
    auto config = read_palette_config(**text);
    // One malformed action discards the whole file's settings, including the valid entries.
    if (!config)
        return PaletteConfig {};
    return std::move(config).value();
}

Json palette_config_to_json(PaletteConfig const& config)
{
    Json actions = Json::object();
    for (auto const& [id, action] : config.tool_actions) {
        Json item = Json::object();
        item["enter"] = action.enter;
        item["capabilityId"] = ipc::optional_json(action.capability_id);
        // Missing arguments are written as null, so the key is present in each item.
        item["arguments"] = action.arguments ? *action.arguments : Json(nullptr);
        actions[id] = std::move(item);
    }
    Json out = Json::object();
    out["schemaVersion"] = config.schema_version;
    out["toolActions"] = std::move(actions);
    return out;
}

} // namespace qf::palette
