#pragma once

// The update manifest that a verified release feed carries: its records, the strict reader and the
// lookups of this build's entry and of its download mirrors.

#include "common/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::app_update {

struct ManifestSource {
    std::string host; // a label, not necessarily a host name
    std::string url;
    std::string sha256;
    std::uint64_t size { 0 };
    std::optional<std::string> object_key;
};

struct ManifestTarget {
    std::string url;
    std::string sha256;
    std::uint64_t size { 0 };
    std::optional<std::string> signature;
    std::vector<ManifestSource> sources;
};

struct FlavorSection {
    std::map<std::string, ManifestTarget> platforms;
};

struct UpdateManifest {
    std::uint32_t schema { 0 };
    std::string product;
    std::string channel;
    std::string version;
    std::string pub_date;
    std::string notes;
    std::string notes_url;
    std::map<std::string, ManifestTarget> platforms;
    std::optional<FlavorSection> lite;
};

// Error texts: "update manifest parse: {}", "update manifest schema {} unsupported (expected 1)",
// "update manifest: empty version", "update manifest is for product '{}' (expected 'quenfold')".
Result<UpdateManifest> parse_update_manifest(std::string_view bytes);

// The entry of this build's target, or null.
ManifestTarget const* find_platform_target(std::map<std::string, ManifestTarget> const& platforms);

// The entry's mirrors; a lone `url` becomes the mirror "manifest".
std::vector<ManifestSource> package_download_sources(ManifestTarget const& target);

// "清单里没有 mainline / linux-x86_64 的条目" (the build's flavor and target).
std::string missing_update_target_error();

} // namespace qf::app_update
