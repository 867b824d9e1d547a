#pragma once

// A feature pack's manifest (`pack.json`): its records, the strict reader, the permission vocabulary and
// the setting key of a configuration row. Reading touches one file and holds no state.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::extension_host {

inline constexpr char const* FEATURE_PACK_API_VERSION = "feature-pack.1";

struct RouteContribution {
    std::string path;
    std::string name;
    std::string entry;
};

struct SideNavContribution {
    std::string id;
    std::string label_key;
    std::string to;
    std::int32_t order { 0 };
};

struct CommandContribution {
    std::string id;
    std::string label_key;
    std::optional<std::string> route;
};

enum class SharedRuntime { Python, Node };

// Self runs `command` itself; a shared runtime runs it on the named interpreter.
struct SidecarRuntime {
    std::optional<SharedRuntime> shared;
};

struct SidecarContribution {
    std::string id;
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> working_dir_rel;
    SidecarRuntime runtime;
    std::map<std::string, std::string> env;
    std::optional<std::string> port_env;
};

enum class ConfigKind { String, Secret, Number, Boolean, Enum };

struct ConfigContribution {
    std::string id;
    std::string title;
    std::optional<std::string> title_key;
    std::string description;
    std::optional<std::string> description_key;
    ConfigKind kind { ConfigKind::String };
    std::optional<std::vector<std::string>> enum_values;
    bool required { false };
    bool managed_readonly { false };
    std::optional<std::string> default_value;
    std::optional<std::string> env;
    std::optional<std::string> setting_key;
    std::int32_t order { 0 };
    std::optional<std::string> pack_id;
    std::optional<std::string> pack_name;
};

struct SearchEntryContribution {
    std::string id;
    std::string label_key;
    std::vector<std::string> keywords;
    std::string route;
    std::optional<std::string> pack_id;
    std::optional<std::string> pack_name;
};

struct ExtensionsSectionContribution {
    std::string id;
    std::string label_key;
    std::string entry;
    std::int32_t order { 0 };
    std::string pack_id;
};

struct FeaturePackContributions {
    std::vector<SideNavContribution> side_nav;
    std::vector<RouteContribution> routes;
    std::vector<CommandContribution> commands;
    std::vector<SidecarContribution> sidecars;
    std::vector<ConfigContribution> config;
    std::vector<SearchEntryContribution> search;
    std::vector<ExtensionsSectionContribution> extensions_sections;
};

struct GatewayCompat {
    std::string min_version;
    std::string max_version;
};

struct FeaturePackManifest {
    std::string id;
    std::string name;
    std::string version;
    std::string api_version;
    std::string description;
    std::vector<std::string> permissions;
    FeaturePackContributions contributions;
    std::optional<GatewayCompat> gateway_compat;
};

enum class PackPermission { UiCommands, FsProvider, Network, SpawnSidecar };

std::string_view permission_name(PackPermission permission);
std::string_view config_kind_name(ConfigKind kind);

// The whole file, or the system's error text alone.
Result<std::string> read_whole_file(std::filesystem::path const& path);

// Parses manifest text by the strict reading rules (no validation of apiVersion or id).
Result<FeaturePackManifest> parse_pack_manifest(std::string_view text);

// Reads <folder>/pack.json and checks apiVersion and id.
Result<FeaturePackManifest> read_pack_manifest(std::filesystem::path const& folder);

// Distinct permissions in order of first appearance, and the two rules that tie contributions to them.
Result<std::vector<PackPermission>> validate_pack_permissions(FeaturePackManifest const& manifest);

// Not empty, only ASCII letters, digits, '.', '_' and '-', not starting with '.', and not the name of one of
// the host's own files ("state.json", "uninstalled-settings.json" and their ".lock" files): safe as one path
// name in the packs folder, where it never meets those files.
bool is_valid_pack_id(std::string_view id);
std::string invalid_pack_id_message(std::string_view id);

// The settings key of a configuration row: its trimmed settingKey, else "ext.<pack>.<id>".
std::string effective_setting_key(std::string_view pack_id, ConfigContribution const& config);

} // namespace qf::extension_host
