#include "palette/palette_config.h"

#include "common/json_full.h"
#include "ipc/answers.h"
#include "settings/file_text.h"
#include "settings/raw_json.h"

namespace qf::palette {

namespace {

using settings::RawNode;

// The document counts as level 1; containers that are read may go no deeper.
constexpr size_t MAX_DEPTH = 127;

Error invalid_type(RawNode const& node, std::string_view expected)
{
    return Error { "invalid type: " + settings::raw_kind_text(node) + ", expected " + std::string(expected) };
}

bool is_string(RawNode const& node) { return node.kind == RawNode::Kind::Scalar && node.scalar.is_string(); }

// Picks the named fields of an object, refusing a field given twice; other members are ignored.
template<size_t N>
Result<void> pick_fields(RawNode const& node, char const* const (&names)[N], RawNode const* (&slots)[N])
{
    for (auto const& [name, value] : node.members) {
        for (size_t i = 0; i < N; ++i) {
            if (name != names[i])
                continue;
            if (slots[i])
                return Error { std::string("duplicate field `") + names[i] + "`" };
            slots[i] = &value;
        }
    }
    return {};
}

Result<PaletteToolAction> read_action(RawNode const& node, size_t level)
{
    static constexpr char const* const NAMES[] = { "enter", "capabilityId", "arguments" };
    RawNode const* slots[3] = { nullptr, nullptr, nullptr };
    if (node.is_object()) {
        QF_TRY_VOID(pick_fields(node, NAMES, slots));
    } else if (node.is_array()) {
        if (node.items.size() > 3)
            return Error { "invalid length " + std::to_string(node.items.size())
                + ", expected at most 3 elements" };
        for (size_t i = 0; i < node.items.size(); ++i)
            slots[i] = &node.items[i];
    } else {
        return invalid_type(node, "a tool action");
    }
    PaletteToolAction action;
    if (slots[0]) {
        if (!is_string(*slots[0]))
            return invalid_type(*slots[0], "a string");
        action.enter = slots[0]->scalar.get<std::string>();
    }
    if (slots[1] && !slots[1]->is_null()) {
        if (!is_string(*slots[1]))
            return invalid_type(*slots[1], "a string");
        action.capability_id = slots[1]->scalar.get<std::string>();
    }
    if (slots[2] && !slots[2]->is_null()) {
        if (level + settings::raw_depth(*slots[2]) > MAX_DEPTH)
            return Error { "recursion limit exceeded" };
        action.arguments = settings::raw_to_json(*slots[2], true);
    }
    return action;
}

Result<std::uint32_t> read_schema_version(RawNode const& node)
{
    auto const& value = node.scalar;
    if (node.kind != RawNode::Kind::Scalar || !value.is_number() || value.is_number_float())
        return invalid_type(node, "u32");
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFull)
        return Error { "invalid value: integer `" + value.dump() + "`, expected u32" };
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

} // namespace

Result<PaletteConfig> read_palette_config(std::string_view text)
{
    auto root = QF_TRY(settings::parse_raw_json(text));
    static constexpr char const* const NAMES[] = { "schemaVersion", "toolActions" };
    RawNode const* slots[2] = { nullptr, nullptr };
    if (root.is_object()) {
        QF_TRY_VOID(pick_fields(root, NAMES, slots));
    } else if (root.is_array()) {
        if (root.items.size() > 2)
            return Error { "invalid length " + std::to_string(root.items.size())
                + ", expected at most 2 elements" };
        for (size_t i = 0; i < root.items.size(); ++i)
            slots[i] = &root.items[i];
    } else {
        return invalid_type(root, "a palette configuration");
    }
    PaletteConfig config;
    if (slots[0])
        config.schema_version = QF_TRY(read_schema_version(*slots[0]));
    if (slots[1]) {
        auto const& actions = *slots[1];
        if (!actions.is_object())
            return invalid_type(actions, "a map");
        for (auto const& [id, action] : actions.members)
            config.tool_actions[id] = QF_TRY(read_action(action, 3)); // a later entry of the same id counts
    }
    return config;
}

PaletteConfig read_palette_config_file(std::filesystem::path const& folder)
{
    auto text = settings::read_utf8_file(folder / "command-palette.json");
    if (!text || !*text)
        return PaletteConfig {};
    auto config = read_palette_config(**text);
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
        item["arguments"] = action.arguments ? *action.arguments : Json(nullptr);
        actions[id] = std::move(item);
    }
    Json out = Json::object();
    out["schemaVersion"] = config.schema_version;
    out["toolActions"] = std::move(actions);
    return out;
}

} // namespace qf::palette
