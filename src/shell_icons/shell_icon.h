#pragma once

// Icons and thumbnails of paths as PNG data URLs, with a bounded cache. In icon mode all
// files of one extension at one size, and all folders at one size, share the first image extracted.

#include "common/result.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qf::platform {
class PathRules;
class ShellImages;
} // namespace qf::platform

namespace qf::shell_icons {

struct ShellIconResult {
    std::string path; // as the caller sent it
    std::optional<std::string> data_url;
    std::string kind; // "icon" or "thumbnail"
    std::optional<std::string> thumb_miss; // "none" or "unavailable"
};

constexpr std::size_t ICON_CACHE_CAPACITY = 384;

// Data URLs by key; storing refreshes a key, lookups do not; the key stored longest ago is evicted first.
class IconCache {
public:
    std::optional<std::string> lookup(std::string const& key) const;
    void insert(std::string const& key, std::string const& data_url);
    std::size_t size() const;

private:
    void insert_locked(std::string const& key, std::string const& data_url);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::string> m_urls;
    std::deque<std::string> m_order; // oldest first

    friend class IconCacheBatch;
};

// 8..256; absent means 20.
std::uint16_t clamp_icon_size(std::optional<std::uint16_t> size);

// "data:image/png;base64,..." or "PNG encode failed: {}".
Result<std::string> encode_png_data_url(platform::ShellImages const& images, std::uint32_t width,
    std::uint32_t height, std::vector<std::uint8_t> const& pixels);

// The lower-cased extension of the last component; empty for none (".gitignore", "..", not UTF-8).
std::string icon_extension(std::string const& normalized_path);

// The parts of the host an icon comes from.
struct ShellIconHost {
    platform::PathRules const& paths;
    platform::ShellImages const& images;
};

// Never fails: every problem ends with a null data URL.
ShellIconResult get_shell_icon(ShellIconHost const& host, IconCache& cache, std::string const& path,
    std::optional<std::uint16_t> size, bool prefer_thumbnail);

} // namespace qf::shell_icons
