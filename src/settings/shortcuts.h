#pragma once

// Keyboard-shortcut overrides: per command id the chords that replace its built-in ones, kept in
// "shortcut-overrides.json" in the application configuration folder. Only shapes and size limits are checked.

#include "common/json.h"
#include "common/result.h"
#include "settings/raw_json.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qf::settings {

struct ShortcutChord {
    std::string key;
    bool ctrl { false };
    bool shift { false };
    bool alt { false };
    bool meta { false };
    bool operator==(ShortcutChord const&) const = default;
};

using ShortcutOverrides = std::map<std::string, std::vector<ShortcutChord>>;

struct ShortcutOverridesDocument {
    std::uint32_t version { 1 };
    ShortcutOverrides overrides;
};

inline constexpr size_t MAX_SHORTCUT_IDS = 512;
inline constexpr size_t MAX_CHORDS_PER_ID = 8;
inline constexpr size_t MAX_SHORTCUT_ID_BYTES = 128;
inline constexpr size_t MAX_CHORD_KEY_BYTES = 24;

// The map of command ids to chord lists (an object of arrays of chord objects or arrays).
Result<ShortcutOverrides> parse_shortcut_overrides(JsonNode const& node);
// The whole document: an object with `version` and `overrides`, or an array of the two.
Result<ShortcutOverridesDocument> read_shortcut_overrides_document(std::string_view text);

// Applies the limits: ids of 1..128 bytes (at most 512, smallest first), keys of 1..24 bytes, no repeated
// chord under one id, at most 8 chords per id.
ShortcutOverrides sanitize_shortcut_overrides(ShortcutOverrides const& input);

// {"version":1,"overrides":{id:[{"key":..,"ctrl":true,...}]}} with absent flags left out.
Json shortcut_overrides_to_json(ShortcutOverridesDocument const& document);

Result<void> save_shortcut_overrides(
    std::filesystem::path const& folder, ShortcutOverridesDocument const& document);

// The sanitised stored document (version 1); writes the empty document when the file does not exist.
Result<ShortcutOverridesDocument> get_shortcut_overrides(std::filesystem::path const& folder);
// Sanitises, saves and answers the document as saved.
Result<ShortcutOverridesDocument> set_shortcut_overrides(
    std::filesystem::path const& folder, ShortcutOverrides const& overrides);

} // namespace qf::settings
