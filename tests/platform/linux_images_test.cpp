#include "platform/linux/linux_adapter.h"
#include "test_env.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>

namespace {

using qf::platform::ShellImagePixels;
using qf::platform::linux_host::LinuxPlatformAdapter;

// A binary PPM picture: `rows` of RGB triples.
void write_ppm(std::filesystem::path const& path, int width, int height, unsigned char r, unsigned char g,
    unsigned char b)
{
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height; ++i)
        data += { static_cast<char>(r), static_cast<char>(g), static_cast<char>(b) };
    qf::test::write_text(path, data);
}

std::array<unsigned, 4> pixel(ShellImagePixels const& image, unsigned x, unsigned y)
{
    auto const* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

bool has_visible_pixel(ShellImagePixels const& image)
{
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] != 0)
            return true;
    }
    return false;
}

class LinuxImages : public qf::test::IsolatedTest {
protected:
    LinuxPlatformAdapter adapter;
};

TEST_F(LinuxImages, IconsOfAFileAndAFolderAreSquareRgba)
{
    auto file = root() / "notes.txt";
    qf::test::write_text(file, "hello\n");
    for (auto const& path : { file, root() }) {
        for (std::uint16_t size : { 16, 48, 100 }) {
            auto icon = adapter.shell_icon_pixels(path.string(), size);
            ASSERT_TRUE(icon) << path << " " << icon.error().message;
            EXPECT_EQ(icon->width, size);
            EXPECT_EQ(icon->height, size);
            EXPECT_EQ(icon->pixels.size(), std::size_t(size) * size * 4);
            EXPECT_TRUE(has_visible_pixel(*icon));
        }
    }
    // Requests from several threads are answered one after the other, each with its own answer.
    std::vector<std::future<bool>> answers;
    for (int i = 0; i < 4; ++i) {
        answers.push_back(std::async(std::launch::async, [&, i] {
            auto icon = adapter.shell_icon_pixels((i % 2 ? file : root()).string(), 32);
            return icon && icon->pixels.size() == 32u * 32 * 4;
        }));
    }
    for (auto& answer : answers)
        EXPECT_TRUE(answer.get());
}

TEST_F(LinuxImages, IconErrors)
{
    auto missing = adapter.shell_icon_pixels((root() / "missing").string(), 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "shell icon failed: PathDoesNotExist"); // the path is checked first
    auto zero = adapter.shell_icon_pixels(root().string(), 0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message, "shell icon failed: NullIconSize");
    auto huge = adapter.shell_icon_pixels(root().string(), 65535); // would need 16 GiB
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "shell icon failed: Failed");
    write_ppm(root() / "small.ppm", 2, 2, 1, 2, 3);
    auto huge_thumb = adapter.shell_thumbnail_pixels((root() / "small.ppm").string(), 65535);
    ASSERT_FALSE(huge_thumb);
    EXPECT_EQ(huge_thumb.error().message.rfind("GetImage: ", 0), 0u);
    EXPECT_EQ(adapter.shell_thumbnail_pixels((root() / "small.ppm").string(), 1024)->pixels.size(),
        1024u * 1024 * 4);
    auto nul = adapter.shell_icon_pixels(std::string("/\0etc", 5), 16);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message, "shell icon failed: PathDoesNotExist");
}

// GTK is called only on the thread that runs the default main context's loop. Each case runs in a fresh
// process (the GTK thread is chosen once per process) and reports what it saw through its exit code.
TEST_F(LinuxImages, IconsAreLookedUpOnTheThreadThatRunsTheMainLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto file = root() / "notes.txt";
    qf::test::write_text(file, "hello\n");
    // As in the desktop program: this thread holds the default main context and runs its loop. An icon
    // asked for on another thread waits for this loop, and is answered once it runs.
    EXPECT_EXIT(
        {
            GMainContext* context = g_main_context_default();
            if (!g_main_context_acquire(context))
                std::exit(2);
            auto answer = std::async(
                std::launch::async, [&] { return adapter.shell_icon_pixels(file.string(), 32); });
            auto ready
                = [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
            bool queued = qf::test::wait_until([&] { return g_main_context_pending(context) || ready(); });
            bool waited = queued && !ready();
            bool served = qf::test::wait_until([&] {
                g_main_context_iteration(context, FALSE);
                return ready();
            });
            auto icon = served ? answer.get() : qf::Result<ShellImagePixels>(qf::Error { "not served" });
            std::fprintf(stderr, "waited for the loop: %d, answered: %s\n", waited,
                icon ? "an icon" : icon.error().message.c_str());
            std::exit(waited && icon && icon->width == 32 && has_visible_pixel(*icon) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // As in the headless drivers: nobody runs the loop, so a thread of the module takes the context for
    // the first icon and holds it; at exit it is stopped and joined.
    EXPECT_EXIT(
        {
            auto icon = adapter.shell_icon_pixels(file.string(), 32);
            bool taken = !g_main_context_acquire(g_main_context_default());
            std::fprintf(stderr, "context held elsewhere: %d, answered: %s\n", taken,
                icon ? "an icon" : icon.error().message.c_str());
            std::exit(taken && icon && icon->width == 32 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LinuxImages, ThumbnailIsFittedCentredAndCached)
{
    auto picture = root() / "wide.ppm";
    write_ppm(picture, 40, 20, 255, 0, 0);
    auto thumb = adapter.shell_thumbnail_pixels(picture.string(), 64);
    ASSERT_TRUE(thumb) << thumb.error().message;
    EXPECT_EQ(thumb->width, 64u);
    EXPECT_EQ(thumb->height, 64u);
    ASSERT_EQ(thumb->pixels.size(), 64u * 64 * 4);
    EXPECT_EQ(pixel(*thumb, 32, 32), (std::array<unsigned, 4> { 0xFF, 0x00, 0x00, 0xFF })); // opaque red
    EXPECT_EQ(pixel(*thumb, 32, 0)[3], 0u); // above a picture smaller than the square: transparent
    EXPECT_EQ(pixel(*thumb, 0, 32)[3], 0u);

    // The freedesktop cache now holds it, private to the user.
    auto normal = root() / "cache" / "thumbnails" / "normal";
    std::vector<std::filesystem::path> cached;
    for (auto const& entry : std::filesystem::directory_iterator(normal))
        cached.push_back(entry.path());
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].extension(), ".png");
    struct stat st { };
    ASSERT_EQ(::stat(cached[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A cached thumbnail answers while the file keeps its modification time; a change makes a new one.
    struct stat before { };
    ::stat(picture.c_str(), &before);
    write_ppm(picture, 40, 20, 0, 0, 255);
    timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), times, 0), 0);
    EXPECT_EQ(pixel(adapter.shell_thumbnail_pixels(picture.string(), 64).value(), 32, 32)[0], 0xFFu);
    times[1].tv_sec += 10;
    ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), times, 0), 0);
    auto fresh = adapter.shell_thumbnail_pixels(picture.string(), 64).value();
    EXPECT_EQ(pixel(fresh, 32, 32), (std::array<unsigned, 4> { 0x00, 0x00, 0xFF, 0xFF }));

    // A big picture is scaled down into the square.
    auto big = root() / "big.ppm";
    write_ppm(big, 600, 300, 0, 255, 0);
    auto scaled = adapter.shell_thumbnail_pixels(big.string(), 200).value();
    EXPECT_EQ(scaled.pixels.size(), 200u * 200 * 4);
    EXPECT_EQ(pixel(scaled, 100, 100), (std::array<unsigned, 4> { 0x00, 0xFF, 0x00, 0xFF }));
    EXPECT_EQ(pixel(scaled, 100, 10)[3], 0u);
}

TEST_F(LinuxImages, ThumbnailKeepsAlphaAndColourBytesAsTheyAre)
{
    // A 1 x 1 TGA picture, 32 bits, top-left origin: blue 0x40, green 0x80, red 0xC0, alpha 0x80.
    std::string tga(18, '\0');
    tga[2] = 2; // uncompressed true colour
    tga[12] = 1; // width
    tga[14] = 1; // height
    tga[16] = 32;
    tga[17] = 0x28;
    tga += std::string { '\x40', '\x80', '\xC0', '\x80' };
    qf::test::write_text(root() / "dot.tga", tga);
    auto thumb = adapter.shell_thumbnail_pixels((root() / "dot.tga").string(), 8);
    ASSERT_TRUE(thumb) << thumb.error().message;
    // Red, green, blue, alpha; not divided by the alpha.
    EXPECT_EQ(pixel(*thumb, 3, 3), (std::array<unsigned, 4> { 0xC0, 0x80, 0x40, 0x80 }));
    EXPECT_EQ(pixel(*thumb, 0, 0)[3], 0u);
}

TEST_F(LinuxImages, ACachedThumbnailIsServedAsItsStoredFileWhileItIsCurrent)
{
    auto picture = root() / "photo.ppm";
    write_ppm(picture, 40, 20, 255, 0, 0);
    EXPECT_FALSE(adapter.shell_thumbnail_png(picture.string(), 64)); // nothing made yet
    ASSERT_TRUE(adapter.shell_thumbnail_pixels(picture.string(), 64));
    auto normal = root() / "cache" / "thumbnails" / "normal";
    std::filesystem::path stored;
    for (auto const& entry : std::filesystem::directory_iterator(normal))
        stored = entry.path();
    auto bytes = qf::test::read_text(stored);
    auto served = adapter.shell_thumbnail_png(picture.string(), 64);
    ASSERT_TRUE(served) << served.error().message;
    EXPECT_EQ(*served, bytes);
    EXPECT_EQ(adapter.shell_thumbnail_png(picture.string(), 100).value(), bytes); // the bucket of 128 px
    EXPECT_FALSE(adapter.shell_thumbnail_png(picture.string(), 200)); // a smaller one never serves

    // What makes a stored file unfit: each case is restored afterwards.
    struct Case {
        char const* what;
        std::string content;
    };
    std::string flipped = bytes;
    flipped[flipped.size() / 2] ^= 0x01;
    Case const cases[] = {
        { "cut short", bytes.substr(0, bytes.size() - 5) },
        { "a changed byte", flipped },
        { "no PNG", "not a picture" },
        { "bytes after the end", bytes + "x" },
    };
    for (auto const& c : cases) {
        qf::test::write_text(stored, c.content);
        EXPECT_FALSE(adapter.shell_thumbnail_png(picture.string(), 64)) << c.what;
    }
    qf::test::write_text(stored, bytes);
    struct stat st { };
    ::stat(picture.c_str(), &st);
    timespec times[2] = { st.st_atim, st.st_mtim };
    times[1].tv_sec += 10;
    ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), times, 0), 0);
    EXPECT_FALSE(adapter.shell_thumbnail_png(picture.string(), 64)); // the file changed since
}

TEST_F(LinuxImages, NoThumbnailForFilesThatAreNoPictures)
{
    auto text = root() / "notes.txt";
    qf::test::write_text(text, "not a picture");
    auto none = adapter.shell_thumbnail_pixels(text.string(), 64);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message.rfind("GetImage: ", 0), 0u);
    auto missing = adapter.shell_thumbnail_pixels((root() / "missing.png").string(), 64);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "SHCreateItemFromParsingName: No such file or directory (os error 2)");
    auto broken = root() / "broken.png";
    qf::test::write_text(broken, "\x89PNG\r\n\x1a\n-- not really --");
    auto damaged = adapter.shell_thumbnail_pixels(broken.string(), 64);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().message.rfind("GetImage: ", 0), 0u);
}

} // namespace
