/*
 * Turns a path into a PNG data URL, asking the platform for an image only when the cache has none.
 * get_shell_icon normalizes the path, follows shortcuts and links to a source, chooses thumbnail
 * or icon mode, and looks in the cache by path and then by type before it draws. Only successes
 * are stored, so a failed path is tried again on the next call. The cache's mutex covers single
 * lookups and inserts, not the drawing between them: two threads may miss and draw the same image,
 * and the later insert then just refreshes the key.
 */
#include "shell_icons/shell_icon.h"

#include "common/base64.h"
#include "common/text.h"
#include "platform/paths.h"
#include "platform/platform_adapter.h"
#include "preview_bridge/link_info.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>

namespace qf::shell_icons {

namespace {

// Extensions whose files carry their own icon: never shared by type.
constexpr std::array<char const*, 12> OWN_ICON_EXTENSIONS
    = { "exe", "dll", "lnk", "ico", "msi", "scr", "cpl", "app", "bat", "cmd", "com", "ps1" };

// A path with a zero byte is refused because c_str() would end there and stat would look at a
// shorter path: "a\0b" would be tested as "a". stat follows symbolic links, so a dangling link
// counts as missing.
bool stat_follow(std::string const& path, struct stat& st)
{
    return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

bool exists(std::string const& path)
{
    struct stat st { };
    return stat_follow(path, st);
}

bool is_dir(std::string const& path)
{
    struct stat st { };
    return stat_follow(path, st) && S_ISDIR(st.st_mode);
}

// The fallbacks run in order: an existing shortcut target for "lnk", then a link's existing
// target, then the path itself. A shortcut whose target is gone therefore still goes through the
// link check.
std::string source_path(std::string const& normalized)
{
    if (icon_extension(normalized) == "lnk") {
        if (auto target = preview_bridge::resolve_shortcut_target(normalized); target && exists(*target))
            return *target;
    }
    if (auto link = preview_bridge::read_link_info(normalized); link && link->target_exists && link->target)
        return *link->target;
    return normalized;
}

} // namespace

std::optional<std::string> IconCache::lookup(std::string const& key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_urls.find(key);
    if (found == m_urls.end())
        return std::nullopt;
    return found->second;
}

void IconCache::insert(std::string const& key, std::string const& data_url)
{
    std::lock_guard lock(m_mutex);
    insert_locked(key, data_url);
}

// The caller must hold m_mutex, which is not recursive. A key has to stand once in m_order and
// once in m_urls, so storing it again moves its place to the back instead of adding a second one.
// The search is linear, over at most ICON_CACHE_CAPACITY keys.
void IconCache::insert_locked(std::string const& key, std::string const& data_url)
{
    if (auto found = m_urls.find(key); found != m_urls.end()) {
        found->second = data_url;
        m_order.erase(std::find(m_order.begin(), m_order.end(), key));
        m_order.push_back(key);
        return;
    }
    // Room is made before the new key goes in, so with 384 entries the oldest leaves and the count
    // is 384 again afterwards.
    while (m_urls.size() >= ICON_CACHE_CAPACITY && !m_order.empty()) {
        m_urls.erase(m_order.front());
        m_order.pop_front();
    }
    m_order.push_back(key);
    m_urls.emplace(key, data_url);
}

std::size_t IconCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_urls.size();
}

std::uint16_t clamp_icon_size(std::optional<std::uint16_t> size)
{
    return std::clamp<std::uint16_t>(size.value_or(20), 8, 256);
}

Result<std::string> encode_png_data_url(platform::ShellImages const& images, std::uint32_t width,
    std::uint32_t height, std::vector<std::uint8_t> const& pixels)
{
    auto png = images.encode_png(width, height, pixels);
    if (!png)
        return Error { "PNG encode failed: " + png.error().message };
    return "data:image/png;base64," + base64_encode(*png);
}

std::string icon_extension(std::string const& normalized_path)
{
    std::string_view text = normalized_path;
    // A backslash separates folders only in a path of Windows form; elsewhere it is an ordinary
    // character of a file name.
    auto cut = text.find_last_of(platform::is_windows_form(text) ? "/\\" : "/");
    auto name = cut == std::string_view::npos ? text : text.substr(cut + 1);
    if (name == "..")
        return {};
    // The last dot decides: "archive.tar.GZ" gives "gz" and "name." gives an empty extension. A
    // dot at position 0 starts a hidden name and not an extension.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    auto extension = std::string(name.substr(dot + 1));
    if (!is_valid_utf8(extension))
        return {};
    return ascii_lower(extension);
}

ShellIconResult get_shell_icon(ShellIconHost const& host, IconCache& cache, std::string const& path,
    std::optional<std::uint16_t> requested, bool prefer_thumbnail)
{
    auto const& images = host.images;
    auto normalized = host.paths.normalize_path(path);
    auto size = clamp_icon_size(requested);
    auto source = source_path(normalized);

    struct stat st { };
    bool readable = stat_follow(source, st);
    // Folders and sources that cannot be read fall back to icon mode even when a thumbnail is
    // preferred.
    std::string mode = prefer_thumbnail && readable && !S_ISDIR(st.st_mode) ? "thumbnail" : "icon";
    auto size_text = std::to_string(size);
    // Mode and size are part of the key, so a 32 pixel icon is not handed out for a 64 pixel
    // request or in place of a thumbnail.
    auto path_key = mode + "|" + size_text + "|" + host.paths.path_compare_key(path);

    std::optional<std::string> type_key;
    if (mode == "icon") {
        // "a.txt" and "b.txt" at size 32 share "icon|32|type:txt", so the second needs no drawing.
        // The extension is tested before the folder check, so a folder named "x.app" gets no
        // shared key.
        auto extension = icon_extension(source);
        bool own_icon = std::find(OWN_ICON_EXTENSIONS.begin(), OWN_ICON_EXTENSIONS.end(), extension)
            != OWN_ICON_EXTENSIONS.end();
        if (!own_icon) {
            if (is_dir(source))
                type_key = "icon|" + size_text + "|type:dir";
            else if (!extension.empty())
                type_key = "icon|" + size_text + "|type:" + extension;
            else
                type_key = "icon|" + size_text + "|type:none";
        }
    }

    if (auto hit = cache.lookup(path_key))
        return { path, *hit, mode, std::nullopt };
    // A missing "gone.txt" also has a type key, so it gets the shared txt icon when one is cached;
    // otherwise it ends without a data URL.
    if (type_key) {
        if (auto hit = cache.lookup(*type_key))
            return { path, *hit, mode, std::nullopt };
    }

    auto started = std::chrono::steady_clock::now();
    // Drawing and encoding failures both become nullopt, which lets the caller go on to the next
    // source.
    auto encode = [&](Result<platform::ShellImagePixels> pixels) -> std::optional<std::string> {
        if (!pixels)
            return std::nullopt;
        auto url = encode_png_data_url(images, pixels->width, pixels->height, pixels->pixels);
        return url ? std::optional<std::string>(*url) : std::nullopt;
    };
    ShellIconResult result { path, std::nullopt, mode, std::nullopt };
    if (mode == "thumbnail") {
        // A thumbnail the host keeps already is served as its own bytes; only a new one is drawn.
        if (auto png = images.shell_thumbnail_png(source, size))
            result.data_url = "data:image/png;base64," + base64_encode(*png);
        else
            result.data_url = encode(images.shell_thumbnail_pixels(source, size));
        // A plain icon is the last resort. The kind stays "thumbnail" and the image is cached
        // under the thumbnail's key.
        if (!result.data_url)
            result.data_url = encode(images.shell_icon_pixels(source, size));
        if (!result.data_url) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            // The time covers the failed thumbnail and icon attempts together: 12 ms gives "none",
            // 50 ms or more gives "unavailable".
            result.thumb_miss = elapsed.count() < 50 ? "none" : "unavailable";
        }
    } else if (readable) {
        result.data_url = encode(images.shell_icon_pixels(source, size));
    }

    if (result.data_url) {
        cache.insert(path_key, *result.data_url);
        if (type_key)
            cache.insert(*type_key, *result.data_url);
    }
    return result;
}

} // namespace qf::shell_icons
