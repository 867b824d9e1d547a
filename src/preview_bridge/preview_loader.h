#pragma once

// The built-in preview: the beginning of a text file, an image as a data URL, what a link points to, or a
// folder summary. Every outcome is a PreviewResult.

#include "common/json.h"
#include "preview_bridge/link_info.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qf::preview_bridge {

constexpr std::uint64_t TEXT_PREVIEW_LIMIT = 262144;
constexpr std::uint64_t IMAGE_PREVIEW_LIMIT = 8388608;

struct DirSummary {
    std::optional<std::uint64_t> file_count;
    std::optional<std::uint64_t> dir_count;
    std::optional<std::uint64_t> modified_ms;
    std::optional<std::uint64_t> created_ms;
};

struct PreviewResult {
    std::string kind; // "text", "image", "link", "dir", "unsupported"
    std::string path;
    std::optional<std::string> text;
    std::optional<std::string> data_url;
    bool truncated { false };
    std::optional<std::string> error;
    std::optional<LinkInfo> link;
    std::optional<DirSummary> dir;
};

std::string mime_type_for_extension(std::string const& extension);
PreviewResult preview_load(std::string const& path);
Json preview_result_json(PreviewResult const& result);

} // namespace qf::preview_bridge
