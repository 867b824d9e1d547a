#pragma once

// The per-folder views of the Windows shell ("shell bags") as Windows keeps them in the current user's
// registry: the BagMRU tree of shell items, each ending in its bag number, and per bag the values "Mode",
// "IconSize", "Sort" and "ColInfo". Pure decoding over a snapshot of the keys, so it runs and is tested
// on any host; a Windows host fills the snapshot from the registry.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::windows::shell_bags {

inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

inline constexpr std::uint32_t MIN_BUILD = 17763;
inline constexpr std::uint32_t CAPTURED_BUILD = 26200;
inline constexpr int MAX_DEPTH = 16;

inline constexpr char const* BAG_MRU_KEY
    = "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\BagMRU";
inline constexpr char const* BAGS_KEY
    = "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\Bags";

// One registry value, its name already decoded from UTF-16, in enumeration order.
struct RegistryValue {
    std::string name;
    std::uint32_t type { REG_BINARY };
    std::vector<std::uint8_t> data;
};

struct RegistryKey {
    std::string name;
    std::vector<RegistryValue> values;
    std::vector<RegistryKey> subkeys;

    RegistryKey const* find_subkey(std::string_view name) const;
};

// What the reader opens: the HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion" key, the BagMRU tree,
// and the keys "Bags\N" by bag number. An absent key is one that could not be opened.
struct BagRegistry {
    std::optional<RegistryKey> current_version;
    std::optional<RegistryKey> bag_mru;
    std::map<std::uint32_t, RegistryKey> bags;
};

// Receives the "[bags] …" diagnostic lines (without the line break); empty when diagnostics are off.
using DebugSink = std::function<void(std::string const&)>;

struct BagView {
    std::string view_mode;
    std::optional<std::uint32_t> icon_size;
    std::optional<std::string> sort_column;
    std::optional<std::string> sort_direction;
    std::vector<std::string> columns;
    std::map<std::string, std::uint32_t> column_widths;
};

// "CurrentBuildNumber" as REG_DWORD, or REG_SZ text with blanks and an optional "+".
std::optional<std::uint32_t> read_windows_build_number(RegistryKey const* current_version);

// The item's long name: the UTF-16 text just before the terminator and the four-byte bag number.
std::optional<std::string> extract_shell_item_long_name(std::span<std::uint8_t const> data);

// The lower-cased path components to match, without a leading drive when more follow.
std::vector<std::string> target_components(std::string_view path);

// Collects the bag numbers whose item chain matches the tail of the target.
void walk_bag_mru(RegistryKey const& key, std::vector<std::string> const& chain,
    std::vector<std::string> const& target, int depth, std::set<std::uint32_t>& found,
    DebugSink const& debug);

// The view stored below a bag's "Shell" key; none without a known mode.
std::optional<BagView> decode_bag_shell(RegistryKey const& shell);

// The whole reader: build gate, BagMRU walk, exactly one bag, its view.
std::optional<BagView> read_system_view(
    BagRegistry const& registry, std::string_view path, DebugSink const& debug);

// The three notes of the diagnostic probe for a host with this build.
std::vector<std::string> probe_notes(std::optional<std::uint32_t> build);

// ["users", "ann"]: the list form of the diagnostic lines.
std::string debug_list(std::vector<std::string> const& items);

// Full lower case of UTF-8 text for the scripts path names use (Latin, Greek, Cyrillic and Armenian).
std::string unicode_lower(std::string_view text);

} // namespace qf::platform::windows::shell_bags
