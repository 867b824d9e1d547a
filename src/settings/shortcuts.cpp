/*
 * Reads, limits and writes the JSON document that maps command ids to shortcut chords. Text is
 * parsed into a raw node tree, whose member lists the readers walk themselves so that they can
 * reject repeated fields; the typed result is then cut down to the limits before it is answered or
 * saved. The get and set functions each run their whole file cycle under the store lock of the
 * same path, and both answer version 1 whatever number was stored. The save function takes no lock
 * of its own, because both call it while they hold one.
 */
#include "settings/shortcuts.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_store.h"
#include "settings/file_text.h"

#include <set>
#include <tuple>

namespace qf::settings {

namespace {

constexpr char const* FILE_NAME = "shortcut-overrides.json";

Error invalid_type(JsonNode const& node, std::string_view expected)
{
    return Error { "invalid type: " + raw_kind_text(node) + ", expected " + std::string(expected) };
}

// Null counts as false, so {"key":"K","ctrl":null} reads like a chord without ctrl. Numbers and
// strings are refused rather than converted.
Result<bool> read_flag(JsonNode const& node)
{
    if (node.kind == JsonNode::Kind::Null)
        return false;
    if (node.kind == JsonNode::Kind::Bool)
        return node.boolean;
    return invalid_type(node, "a boolean");
}

// Both accepted forms are first mapped onto `parts`, one slot per entry of FIELDS, so the checks
// that follow are shared. The array ["K", true] fills slots 0 and 1 and gives K with ctrl, while
// the other three flags stay false. Object members with other names are ignored.
Result<ShortcutChord> read_chord(JsonNode const& node)
{
    static constexpr char const* FIELDS[] = { "key", "ctrl", "shift", "alt", "meta" };
    JsonNode const* parts[5] = { nullptr, nullptr, nullptr, nullptr, nullptr };
    if (node.kind == JsonNode::Kind::Object) {
        for (auto const& [name, value] : node.members) {
            for (size_t i = 0; i < 5; ++i) {
                if (name != FIELDS[i])
                    continue;
                // The slot holds the node's address, not its value, so a field that was given as
                // null still counts as present and a second one is an error.
                if (parts[i])
                    return Error { std::string("duplicate field `") + FIELDS[i] + "`" };
                parts[i] = &value;
            }
        }
        if (!parts[0])
            return Error { "missing field `key`" };
    } else if (node.kind == JsonNode::Kind::Array) {
        // Refusing the empty array guarantees slot 0 here, as the missing-field check does for
        // objects; the dereference of parts[0] below relies on both.
        if (node.elements.empty() || node.elements.size() > 5)
            return Error { "invalid length " + std::to_string(node.elements.size())
                + ", expected a chord of a key and up to four flags" };
        for (size_t i = 0; i < node.elements.size(); ++i)
            parts[i] = &node.elements[i];
    } else {
        return invalid_type(node, "a chord");
    }
    auto const& key = *parts[0];
    if (key.kind != JsonNode::Kind::String)
        return invalid_type(key, "a string");
    ShortcutChord chord;
    chord.key = key.text;
    // Flag i belongs to slot i + 1, since slot 0 is the key. This order must match FIELDS, or the
    // flags would be swapped silently. A slot that stayed null leaves the chord's default of
    // false.
    bool* flags[4] = { &chord.ctrl, &chord.shift, &chord.alt, &chord.meta };
    for (size_t i = 0; i < 4; ++i)
        if (parts[i + 1])
            *flags[i] = QF_TRY(read_flag(*parts[i + 1]));
    return chord;
}

Result<std::uint32_t> read_version(JsonNode const& node)
{
    auto value = raw_scalar(node);
    if (!value.is_number() || value.is_number_float())
        return invalid_type(node, "u32");
    // is_number_integer is also true for unsigned values, so the second test singles out the
    // signed ones. A value such as -1 has to stop here, because the conversion to uint64 below
    // would wrap it into a large positive number.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return Error { "invalid value: integer `" + value.dump() + "`, expected u32" };
    auto number = value.get<std::uint64_t>();
    // 4294967295 is the largest version accepted; 4294967296 would be cut to 0 by the cast below.
    if (number > 0xFFFFFFFFull)
        return Error { "invalid value: integer `" + value.dump() + "`, expected u32" };
    return static_cast<std::uint32_t>(number);
}

std::string serialise(ShortcutOverridesDocument const& document, int indent)
{
    return shortcut_overrides_to_json(document).dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace

// One malformed chord or list fails the whole map, with no partial result. Sizes and repeated
// chords are not looked at here; sanitize_shortcut_overrides does that afterwards.
Result<ShortcutOverrides> parse_shortcut_overrides(JsonNode const& node)
{
    if (node.kind != JsonNode::Kind::Object)
        return invalid_type(node, "a map");
    ShortcutOverrides out;
    for (auto const& [id, chords] : node.members) {
        if (chords.kind != JsonNode::Kind::Array)
            return invalid_type(chords, "a sequence");
        std::vector<ShortcutChord> list;
        for (auto const& chord : chords.elements)
            list.push_back(QF_TRY(read_chord(chord)));
        out[id] = std::move(list); // a later entry of the same id counts
    }
    return out;
}

Result<ShortcutOverridesDocument> read_shortcut_overrides_document(std::string_view text)
{
    auto root = QF_TRY(parse_raw_json(text));
    // Both pointers refer into `root`, which therefore has to stay alive and unchanged until the
    // two reads at the end are done.
    JsonNode const* version = nullptr;
    JsonNode const* overrides = nullptr;
    if (root.kind == JsonNode::Kind::Object) {
        for (auto const& [name, value] : root.members) {
            auto slot = name == "version" ? &version : name == "overrides" ? &overrides : nullptr;
            if (!slot)
                continue;
            if (*slot)
                return Error { "duplicate field `" + name + "`" };
            *slot = &value;
        }
        if (!version)
            return Error { "missing field `version`" };
        if (!overrides)
            return Error { "missing field `overrides`" };
    } else if (root.kind == JsonNode::Kind::Array) {
        // The array form is positional and exact: [1, {}] is version 1 without overrides, while
        // [1] and [1, {}, 0] are errors.
        if (root.elements.size() != 2)
            return Error { "invalid length " + std::to_string(root.elements.size())
                + ", expected an array of the version and the overrides" };
        version = &root.elements[0];
        overrides = &root.elements[1];
    } else {
        return invalid_type(root, "a shortcut overrides document");
    }
    ShortcutOverridesDocument document;
    // Only the range is checked, so a document of version 7 is accepted and passed on with that
    // number.
    document.version = QF_TRY(read_version(*version));
    document.overrides = QF_TRY(parse_shortcut_overrides(*overrides));
    return document;
}

// Entries over a limit are dropped whole, never shortened, and no error tells of it. The input map
// is sorted, so the ids that survive the count limit are the smallest ones, and the same input
// gives the same result each time.
ShortcutOverrides sanitize_shortcut_overrides(ShortcutOverrides const& input)
{
    ShortcutOverrides out;
    for (auto const& [id, chords] : input) {
        // The count is of ids kept so far, so an id rejected below uses up none of the 512 places.
        if (out.size() >= MAX_SHORTCUT_IDS)
            break;
        if (id.empty() || id.size() > MAX_SHORTCUT_ID_BYTES)
            continue;
        std::vector<ShortcutChord> kept;
        std::set<std::tuple<std::string, bool, bool, bool, bool>> seen;
        for (auto const& chord : chords) {
            if (chord.key.empty() || chord.key.size() > MAX_CHORD_KEY_BYTES)
                continue;
            // Key and flags together identify a chord: K with ctrl and K with shift both stay,
            // while a second K with ctrl is skipped. The first occurrence keeps its place in the
            // order, and repeats do not count towards the limit of 8.
            if (!seen.emplace(chord.key, chord.ctrl, chord.shift, chord.alt, chord.meta).second)
                continue;
            kept.push_back(chord);
            if (kept.size() == MAX_CHORDS_PER_ID)
                break;
        }
        // An id whose chords were all dropped stays with an empty list, which is stored as [] and
        // so remains distinct from an id that is absent.
        out.emplace(id, std::move(kept));
    }
    return out;
}

Json shortcut_overrides_to_json(ShortcutOverridesDocument const& document)
{
    Json overrides = Json::object();
    for (auto const& [id, chords] : document.overrides) {
        Json list = Json::array();
        for (auto const& chord : chords) {
            Json item = Json::object();
            item["key"] = chord.key;
            if (chord.ctrl)
                item["ctrl"] = true;
            if (chord.shift)
                item["shift"] = true;
            if (chord.alt)
                item["alt"] = true;
            if (chord.meta)
                item["meta"] = true;
            list.push_back(std::move(item));
        }
        overrides[id] = std::move(list);
    }
    Json out = Json::object();
    out["version"] = document.version;
    out["overrides"] = std::move(overrides);
    return out;
}

// Writes the document as given: limits must have been applied and the store lock taken by the
// caller. The folder comes first, since the file is created inside it.
Result<void> save_shortcut_overrides(
    std::filesystem::path const& folder, ShortcutOverridesDocument const& document)
{
    if (auto created = create_folder(folder); !created)
        return Error { "Failed to create shortcut overrides directory: " + created.error().message };
    if (auto written = replace_file(folder / FILE_NAME, serialise(document, 2)); !written)
        return Error { "Failed to write shortcut overrides: " + written.error().message };
    return {};
}

Result<ShortcutOverridesDocument> get_shortcut_overrides(std::filesystem::path const& folder)
{
    return with_store_lock(folder / FILE_NAME, [&]() -> Result<ShortcutOverridesDocument> {
        auto text = read_utf8_file(folder / FILE_NAME);
        if (!text)
            return Error { "Failed to read shortcut overrides: " + text.error().message };
        // The result has two layers: a failed read was handled above, and an empty optional means
        // that there is no file yet. The empty document is written under the same lock, so no
        // other locked cycle can slip in between.
        if (!*text) {
            ShortcutOverridesDocument empty;
            QF_TRY_VOID(save_shortcut_overrides(folder, empty));
            return empty;
        }
        auto document = read_shortcut_overrides_document(**text);
        if (!document)
            return Error { "Failed to parse shortcut overrides JSON: " + document.error().message };
        // The sanitised form is only answered, not written back; the file keeps its extra entries
        // until the next set.
        return ShortcutOverridesDocument { 1, sanitize_shortcut_overrides(document->overrides) };
    });
}

Result<ShortcutOverridesDocument> set_shortcut_overrides(
    std::filesystem::path const& folder, ShortcutOverrides const& overrides)
{
    ShortcutOverridesDocument document { 1, sanitize_shortcut_overrides(overrides) };
    auto path = folder / FILE_NAME;
    return with_store_lock(path, [&]() -> Result<ShortcutOverridesDocument> {
        // The map replaces the stored one whole; a stored file that cannot be understood is kept aside
        // rather than lost, and one that cannot be read is not replaced blindly.
        auto text = read_utf8_file(path);
        if (!text && text.error().message != NOT_UTF8_TEXT)
            return Error { "Failed to read shortcut overrides: " + text.error().message };
        // The order of the tests matters: `*text` is touched only after a successful read, and a
        // file that does not exist needs no keeping aside. If keeping aside fails, the function
        // returns before the save, so the old contents are not overwritten.
        if (!text || (*text && !read_shortcut_overrides_document(**text)))
            QF_TRY_VOID(keep_aside(path));
        QF_TRY_VOID(save_shortcut_overrides(folder, document));
        return document;
    });
}

} // namespace qf::settings
