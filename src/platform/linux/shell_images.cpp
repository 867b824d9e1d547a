/*
 * Turns a path into square RGBA pixels, either of its themed icon or of its thumbnail, or into the
 * bytes of a cached thumbnail PNG. Icons go through load_icon(), which hops to the GTK thread for
 * the theme. Both thumbnail functions start at thumbnail_place(), which checks the path and size
 * and picks a cache bucket, then search that bucket and the bigger ones. Only the pixel variant
 * goes on to decode the picture and store the result for later calls. Pixel results end in
 * to_square_rgba().
 */
#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/text.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/desktop_impl.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/gtk_thread.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <zlib.h>

namespace qf::platform::linux_host {

namespace {

// Larger requests would only allocate without end (65535 x 65535 x 4 bytes); no source has them.
constexpr std::uint16_t MAX_EDGE = 1024;

// Fits the picture into size x size (scaling down, or up when `scale_up`), centred on transparent pixels,
// as straight RGBA rows without padding.
ShellImagePixels to_square_rgba(GdkPixbuf* source, std::uint16_t size, bool scale_up)
{
    int w = gdk_pixbuf_get_width(source), h = gdk_pixbuf_get_height(source);
    GObjectPtr<GdkPixbuf> scaled;
    GdkPixbuf* picture = source;
    bool too_big = w > size || h > size;
    // Growing needs both edges to differ from the size: if one already equals it and the other is
    // smaller, the picture touches the square and can't grow.
    if (too_big || (scale_up && w != size && h != size)) {
        // The smaller ratio makes both edges fit. For 300 x 150 into 128 the ratios are 0.427 and
        // 0.853, so the picture becomes 128 x 64.
        double factor = std::min(static_cast<double>(size) / w, static_cast<double>(size) / h);
        // Adding 0.5 rounds to nearest, and the floor of 1 keeps thin pictures alive: 2000 x 1
        // into 128 would otherwise round to a height of 0.
        int sw = std::max(1, static_cast<int>(w * factor + 0.5)),
            sh = std::max(1, static_cast<int>(h * factor + 0.5));
        scaled.reset(gdk_pixbuf_scale_simple(
            source, std::min<int>(sw, size), std::min<int>(sh, size), GDK_INTERP_BILINEAR));
        if (scaled) {
            picture = scaled.get();
            w = gdk_pixbuf_get_width(picture);
            h = gdk_pixbuf_get_height(picture);
        }
    }
    ShellImagePixels out;
    out.width = size;
    out.height = size;
    // Zero in all four channels is transparent, so whatever the copy below leaves untouched is the
    // margin.
    out.pixels.assign(static_cast<std::size_t>(size) * size * 4, 0);
    int channels = gdk_pixbuf_get_n_channels(picture);
    bool alpha = gdk_pixbuf_get_has_alpha(picture);
    int stride = gdk_pixbuf_get_rowstride(picture);
    guchar const* data = gdk_pixbuf_read_pixels(picture);
    // A sample layout the copy loop can't read yields the blank square, still of the full promised
    // size.
    if (gdk_pixbuf_get_bits_per_sample(picture) != 8 || channels < 3)
        return out;
    // A picture that could not be scaled is cropped to the square, never written past it.
    w = std::min<int>(w, size);
    h = std::min<int>(h, size);
    // The 128 x 64 picture in a 128 square gets left 0 and top 32. After cropping, neither offset
    // can be negative.
    int left = (size - w) / 2, top = (size - h) / 2;
    for (int y = 0; y < h; ++y) {
        // Source rows may be padded, so they are stepped by the stride and not by width times
        // channels; the output has no padding.
        guchar const* row = data + static_cast<std::size_t>(y) * stride;
        auto* dest = out.pixels.data() + (static_cast<std::size_t>(y + top) * size + left) * 4;
        for (int x = 0; x < w; ++x) {
            guchar const* p = row + static_cast<std::size_t>(x) * channels;
            dest[x * 4 + 0] = p[0];
            dest[x * 4 + 1] = p[1];
            dest[x * 4 + 2] = p[2];
            // Pictures without alpha become fully opaque, which sets them apart from the
            // transparent margin.
            dest[x * 4 + 3] = alpha && channels >= 4 ? p[3] : 255;
        }
    }
    return out;
}

// ---- icons -------------------------------------------------------------------------------------------

std::string configured_icon_theme()
{
    // The desktop's own choice when its settings schema is installed, else the common default theme.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        // Looked up first because g_settings_new() aborts the program when the schema isn't
        // installed.
        if (GSettingsSchema* schema
            = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
            // Reading a key that the schema lacks would abort as well, so its presence is checked
            // before the settings object is made.
            bool has_key = g_settings_schema_has_key(schema, "icon-theme");
            g_settings_schema_unref(schema);
            if (has_key) {
                GObjectPtr<GSettings> settings(g_settings_new("org.gnome.desktop.interface"));
                GCharPtr name(g_settings_get_string(settings.get(), "icon-theme"));
                if (name && *name.get())
                    return name.get();
            }
        }
    }
    return "Adwaita";
}

// The icon theme of the GTK thread, made there on first use; it lives as long as the program.
GtkIconTheme* icon_theme()
{
    // Initialised once, by the first caller. Call it only inside run_on_gtk_thread(), as
    // load_icon() does, since GTK objects belong to that thread.
    static GtkIconTheme* const theme = [] {
        GtkIconTheme* made = gtk_icon_theme_new();
        gtk_icon_theme_set_custom_theme(made, configured_icon_theme().c_str());
        return made;
    }();
    return theme;
}

// The file's icon is found with GIO here, then looked up in the theme and loaded on the GTK thread (one
// request at a time), and fitted into the square here again with gdk-pixbuf.
std::optional<ShellImagePixels> load_icon(std::string const& path, std::uint16_t size)
{
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GObjectPtr<GFileInfo> info(
        g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_ICON "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
            G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info)
        return std::nullopt;
    bool folder = g_file_info_get_file_type(info.get()) == G_FILE_TYPE_DIRECTORY;
    // Borrowed from `info`, which must therefore stay alive until the lambda below has finished
    // with it.
    GIcon* icon = g_file_info_get_icon(info.get());
    GObjectPtr<GdkPixbuf> pixbuf;
    bool ran = run_on_gtk_thread([&] {
        GtkIconTheme* theme = icon_theme();
        GtkIconInfo* icon_info = nullptr;
        if (icon)
            icon_info = gtk_icon_theme_lookup_by_gicon(theme, icon, size, GTK_ICON_LOOKUP_FORCE_SIZE);
        if (!icon_info) {
            // Tried in order up to the null terminator when the file has no icon or the theme
            // lacks it: a folder tries "folder", then "inode-directory".
            char const* fallback[]
                = { folder ? "folder" : "text-x-generic", folder ? "inode-directory" : "unknown", nullptr };
            icon_info = gtk_icon_theme_choose_icon(theme, fallback, size, GTK_ICON_LOOKUP_FORCE_SIZE);
        }
        if (!icon_info)
            return;
        // Takes over the reference from either lookup, so it is released on leaving the lambda,
        // even when loading gives no picture.
        GObjectPtr<GtkIconInfo> owner(icon_info);
        pixbuf.reset(gtk_icon_info_load_icon(icon_info, nullptr));
    });
    // Both are needed: the lambda may not have run, or it may have run without finding or loading
    // an icon.
    if (!ran || !pixbuf)
        return std::nullopt;
    return to_square_rgba(pixbuf.get(), size, true);
}

// ---- thumbnails --------------------------------------------------------------------------------------

struct Bucket {
    char const* folder;
    int edge;
};
// Must stay in ascending order of edge, because the searches start at the first bucket that is big
// enough and walk to the end. The last edge equals MAX_EDGE, so each accepted size has a bucket.
constexpr Bucket BUCKETS[]
    = { { "normal", 128 }, { "large", 256 }, { "x-large", 512 }, { "xx-large", 1024 } };

// A relative XDG_CACHE_HOME is ignored in favour of the home folder. An empty result means there
// is no cache, and callers must test for it before appending names.
std::filesystem::path thumbnail_root()
{
    char const* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/')
        return std::filesystem::path(cache) / "thumbnails";
    auto home = qf::home_dir();
    return home ? *home / ".cache" / "thumbnails" : std::filesystem::path {};
}

// The name is the MD5 of the URI in hex, so a URI escaped differently would lead to a different
// file, even for the same path.
std::string thumbnail_name(std::string const& uri)
{
    GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1));
    return std::string(digest.get()) + ".png";
}

// A cached thumbnail counts only while it names this file and its modification time.
GObjectPtr<GdkPixbuf> cached_thumbnail(
    std::filesystem::path const& file, std::string const& uri, long long mtime)
{
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(file.c_str(), nullptr));
    if (!pixbuf)
        return nullptr;
    // These strings belong to the pixbuf and are null when the PNG lacks the text. The time is
    // compared as decimal text in whole seconds.
    char const* thumb_uri = gdk_pixbuf_get_option(pixbuf.get(), "tEXt::Thumb::URI");
    char const* thumb_mtime = gdk_pixbuf_get_option(pixbuf.get(), "tEXt::Thumb::MTime");
    if (!thumb_uri || !thumb_mtime || uri != thumb_uri || std::to_string(mtime) != thumb_mtime)
        return nullptr;
    return pixbuf;
}

// Reads big-endian, the byte order of PNG: 00 00 01 02 gives 258. Each shifted byte is widened to
// unsigned first, so a high bit in the top byte can't overflow an int.
std::uint32_t read_be32(unsigned char const* p)
{
    return (std::uint32_t { p[0] } << 24) | (std::uint32_t { p[1] } << 16) | (std::uint32_t { p[2] } << 8)
        | p[3];
}

// A cached thumbnail's file as it is, without decoding it: a whole PNG (signature, every chunk's length
// and checksum, IHDR first and IEND last) whose text chunks name this file and its modification time.
bool cached_png_is_current(std::string_view png, std::string_view uri, std::string_view mtime)
{
    static constexpr unsigned char SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (png.size() < 8 || std::memcmp(png.data(), SIGNATURE, 8) != 0)
        return false;
    auto const* bytes = reinterpret_cast<unsigned char const*>(png.data());
    size_t at = 8;
    bool first = true, uri_ok = false, mtime_ok = false;
    // A chunk needs at least 12 bytes: 4 each for length, type and checksum. `at` never passes the
    // end, so the subtraction can't wrap.
    while (png.size() - at >= 12) {
        std::uint32_t length = read_be32(bytes + at);
        // The length comes from the file, so it is compared with the room left instead of being
        // added to an offset. With 100 bytes left, up to 88 of data are accepted.
        if (length > png.size() - at - 12)
            return false;
        std::string_view type(png.data() + at + 4, 4);
        std::string_view data(png.data() + at + 8, length);
        // The checksum covers the type and the data but not the length field, hence the start at
        // `at + 4` and the 4 extra bytes.
        auto crc = crc32(0L, bytes + at + 4, length + 4);
        if (crc != read_be32(bytes + at + 8 + length))
            return false;
        if (first && type != "IHDR")
            return false;
        first = false;
        // Moves past the whole chunk: an IHDR with 13 data bytes takes `at` from 8 to 33.
        at += 12 + size_t { length };
        // Bytes after IEND make the file invalid, and both texts must have matched by now.
        if (type == "IEND")
            return at == png.size() && uri_ok && mtime_ok;
        if (type == "tEXt") {
            // A tEXt chunk holds key, NUL, value. One without a NUL is skipped rather than failing
            // the file, and if a key is repeated the last one decides.
            auto nul = data.find('\0');
            if (nul == std::string_view::npos)
                continue;
            auto key = data.substr(0, nul), value = data.substr(nul + 1);
            if (key == "Thumb::URI")
                uri_ok = value == uri;
            else if (key == "Thumb::MTime")
                mtime_ok = value == mtime;
        }
    }
    // The bytes ran out before IEND, as in a truncated file.
    return false;
}

void store_thumbnail(GdkPixbuf* thumbnail, std::filesystem::path const& target, std::string const& uri,
    struct stat const& st, char const* mime)
{
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    ::chmod(target.parent_path().parent_path().c_str(), 0700);
    ::chmod(target.parent_path().c_str(), 0700);
    // Written as whole seconds in decimal, the same form that cached_thumbnail() and
    // cached_png_is_current() compare against.
    auto mtime = std::to_string(static_cast<long long>(st.st_mtim.tv_sec));
    auto size = std::to_string(static_cast<long long>(st.st_size));
    // Keys and values are parallel lists. Without a MIME type the fourth key is null and ends the
    // list early, so the fourth value goes unused.
    char const* keys[] = { "tEXt::Thumb::URI", "tEXt::Thumb::MTime", "tEXt::Thumb::Size",
        mime ? "tEXt::Thumb::Mime" : nullptr, nullptr };
    char const* values[] = { uri.c_str(), mtime.c_str(), size.c_str(), mime, nullptr };
    gchar* buffer = nullptr;
    gsize length = 0;
    if (!gdk_pixbuf_save_to_bufferv(thumbnail, &buffer, &length, "png", const_cast<char**>(keys),
            const_cast<char**>(values), nullptr))
        return;
    // Frees the encoded PNG at the end of the function; the string_view handed to the write only
    // borrows it.
    GCharPtr owner(buffer);
    (void)write_file_atomic(
        target, std::string_view(buffer, length), 0600); // a cache: failure only costs time
}

} // namespace

} // namespace qf::platform::linux_host

namespace qf::platform::desktop_impl {

using namespace linux_host;

Result<ShellImagePixels> shell_icon_pixels(std::string_view path, std::uint16_t size)
{
    std::string text(path);
    struct stat st { };
    // A NUL inside the path would make stat() look at a shorter path than the one given, so it is
    // refused first.
    if (text.find('\0') != std::string::npos || ::stat(text.c_str(), &st) != 0)
        return Error { "shell icon failed: PathDoesNotExist" };
    if (size == 0)
        return Error { "shell icon failed: NullIconSize" };
    if (size > MAX_EDGE)
        return Error { "shell icon failed: Failed" };
    std::optional<ShellImagePixels> answer;
    // Whatever is thrown while loading becomes the same plain failure as a missing icon, so it
    // doesn't reach the caller.
    try {
        answer = load_icon(text, size);
    } catch (...) {
        answer.reset();
    }
    // Callers can rely on exactly size * size * 4 bytes; a size of 48 gives 9216.
    if (!answer || answer->pixels.size() != static_cast<std::size_t>(size) * size * 4)
        return Error { "shell icon failed: Failed" };
    return std::move(*answer);
}

namespace {

// Where a file's thumbnail lives in the freedesktop cache, and what it must say of the file.
struct ThumbnailPlace {
    std::string text; // the file's path
    struct stat st { };
    std::filesystem::path absolute;
    std::string uri;
    std::filesystem::path root; // empty without a cache folder
    std::string name;
    // Points into the static BUCKETS array, so it stays valid when the struct is moved and can be
    // stepped up to the array's end.
    Bucket const* wanted { nullptr }; // the bucket for the size; bigger ones serve too
};

Result<ThumbnailPlace> thumbnail_place(std::string_view path, std::uint16_t size)
{
    ThumbnailPlace place;
    place.text = std::string(path);
    if (place.text.find('\0') != std::string::npos)
        return Error { "SHCreateItemFromParsingName: path contains a NUL byte" };
    if (::stat(place.text.c_str(), &place.st) != 0)
        return Error { "SHCreateItemFromParsingName: " + os_error_text(errno) };
    if (size == 0 || size > MAX_EDGE)
        return Error { "GetImage: the size must be 1 to " + std::to_string(MAX_EDGE) };
    // stat() follows links, so a link to a regular file passes while folders and devices stop
    // here.
    if (!S_ISREG(place.st.st_mode))
        return Error { "GetImage: no thumbnail for this kind of item" };
    std::error_code ec;
    // g_filename_to_uri() accepts only absolute paths. If this step fails, the path is empty and
    // the null check below reports it.
    place.absolute = std::filesystem::absolute(place.text, ec);
    GCharPtr uri_text(g_filename_to_uri(place.absolute.c_str(), nullptr, nullptr));
    if (!uri_text)
        return Error { "SHCreateItemFromParsingName: the path cannot be written as a URI" };
    place.uri = uri_text.get();
    place.root = thumbnail_root();
    place.name = thumbnail_name(place.uri);
    place.wanted = &BUCKETS[3];
    for (auto const& bucket : BUCKETS) {
        // The first edge not below the size wins: 128 takes "normal", while 129 and 200 take
        // "large".
        if (bucket.edge >= size) {
            place.wanted = &bucket;
            break;
        }
    }
    return place;
}

} // namespace

// Answers from the cache alone, without decoding the source picture. The PNG comes back with the
// dimensions it was stored in, which can differ from `size`.
Result<std::string> shell_thumbnail_png(std::string_view path, std::uint16_t size)
{
    auto place = QF_TRY(thumbnail_place(path, size));
    if (!place.root.empty()) {
        auto mtime = std::to_string(static_cast<long long>(place.st.st_mtim.tv_sec));
        for (auto const* bucket = place.wanted; bucket != std::end(BUCKETS); ++bucket) {
            auto bytes = read_file_if_exists(place.root / bucket->folder / place.name);
            // The outer test covers a failed read and the inner one a file that isn't there.
            // Either case, or a stale or damaged PNG, just moves on to the next bigger bucket.
            if (bytes && *bytes && cached_png_is_current(**bytes, place.uri, mtime))
                return std::move(**bytes);
        }
    }
    return Error { "GetImage: no cached thumbnail" };
}

Result<ShellImagePixels> shell_thumbnail_pixels(std::string_view path, std::uint16_t size)
{
    auto place = QF_TRY(thumbnail_place(path, size));
    auto const& text = place.text;
    auto const& st = place.st;
    auto const& absolute = place.absolute;
    auto const& uri = place.uri;
    auto const& root = place.root;
    auto const& name = place.name;
    auto const* wanted = place.wanted;

    // First the cache: the bucket for this size or a bigger one.
    if (!root.empty()) {
        for (auto const* bucket = wanted; bucket != std::end(BUCKETS); ++bucket) {
            // A thumbnail from a bigger bucket is scaled down to the square; a small one is
            // centred and not enlarged.
            if (auto cached = cached_thumbnail(root / bucket->folder / name, uri, st.st_mtim.tv_sec))
                return to_square_rgba(cached.get(), size, false);
        }
    }

    // Then decode the picture itself.
    int width = 0, height = 0;
    // Recognises the format and reads the dimensions without decoding the whole picture, so the
    // right loader can be chosen below.
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(text.c_str(), &width, &height);
    if (!format || width <= 0 || height <= 0)
        return Error { "GetImage: no thumbnail handler for this file type" };
    GErrorSlot error;
    // Loading at scale would enlarge small pictures, so those that fit the bucket are loaded as
    // they are. For a 256 bucket, 4000 x 3000 becomes 256 x 192 and 100 x 80 stays unchanged.
    GObjectPtr<GdkPixbuf> picture(width <= wanted->edge && height <= wanted->edge
            ? gdk_pixbuf_new_from_file(text.c_str(), error.out())
            : gdk_pixbuf_new_from_file_at_scale(text.c_str(), wanted->edge, wanted->edge, TRUE, error.out()));
    if (!picture)
        return Error { "GetImage: " + error.message_or("the picture cannot be decoded") };
    // Applied before storing and fitting, so the cached file and the returned pixels are turned
    // the same way. Without a result, the picture is used as decoded.
    GObjectPtr<GdkPixbuf> oriented(gdk_pixbuf_apply_embedded_orientation(picture.get()));
    GdkPixbuf* thumbnail = oriented ? oriented.get() : picture.get();
    // The added slash limits the match to the cache folder itself; a neighbour such as
    // "thumbnails-old" doesn't count. Pictures inside the cache get no cache entries of their own.
    bool inside_cache = !root.empty() && absolute.string().rfind(root.string() + "/", 0) == 0;
    if (!root.empty() && !inside_cache) {
        gchar** mimes = gdk_pixbuf_format_get_mime_types(format);
        // Copied into a string because the list it comes from is freed on the next line.
        std::string mime = mimes && mimes[0] ? mimes[0] : "";
        g_strfreev(mimes);
        // Stores the bucket-sized picture before it is fitted to the square, so the cache holds no
        // transparent margin and can serve other sizes.
        store_thumbnail(
            thumbnail, root / wanted->folder / name, uri, st, mime.empty() ? nullptr : mime.c_str());
    }
    return to_square_rgba(thumbnail, size, false);
}

// One index file of either theme in one data folder is enough. Folders that can't be examined
// count as lacking it, since the error_code overload doesn't throw.
bool icon_theme_available()
{
    std::error_code ec;
    std::vector<std::filesystem::path> dirs = xdg_data_dirs();
    for (auto const& dir : dirs) {
        if (std::filesystem::exists(dir / "icons" / "hicolor" / "index.theme", ec)
            || std::filesystem::exists(dir / "icons" / "Adwaita" / "index.theme", ec))
            return true;
    }
    return false;
}

} // namespace qf::platform::desktop_impl
