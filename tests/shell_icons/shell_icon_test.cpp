/*
 * Checks icon lookup in layers: the bounded cache and its size and extension helpers alone,
 * get_shell_icon over a fake image source, the registered commands, and finally a real qfd-ipc
 * process. The fake counts extractions and remembers the last source and size, so the tests tell a
 * cache hit from a miss by whether a counter moved. Those counters and the cache build up within a
 * test, so the order of calls is part of what is checked. Two helpers build shell link bytes and
 * read the pixel size out of a returned data URL.
 */
#include "command_call.h"
#include "common/base64.h"
#include "common/json_full.h"
#include "common/process.h"
#include "fake_host.h"
#include "ipc/command_table.h"
#include "shell_icons/commands.h"
#include "shell_icons/shell_icon.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace qf::shell_icons {

namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture object for each test, so counters and cached icons start afresh every
// time.
class ShellIconTest : public test::IsolatedTest {
protected:
    // Creates a real one-byte file under the test's root, since a missing path gets no extraction.
    // Calling it again with the same name rewrites the same path.
    std::string file(std::string const& name)
    {
        auto path = root() / name;
        test::write_text(path, "x");
        return path.string();
    }
    // Declared before host, which is built from it. Tests change its switches after that and
    // expect the host to see the change.
    test::FakeShellImages images;
    ShellIconHost host { test::host_rules(), images };
    IconCache cache;
};

// A minimal shell link file whose LinkInfo holds a local base path.
std::string shell_link_bytes(std::string const& target)
{
    // The fixed header is 0x4C (76) bytes and starts with its own size. The class id follows at
    // bytes 4 to 19 and the flags at byte 20.
    std::string b(0x4C, '\0');
    b[0] = 0x4C;
    unsigned char const clsid[16]
        = { 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 };
    for (int i = 0; i < 16; ++i)
        b[4 + i] = static_cast<char>(clsid[i]);
    b[20] = 0x02; // has LinkInfo
    // LinkInfo begins with a 0x1C (28) byte header, so the target text lands at offset 28. For a
    // 10-character target the suffix offset is 28 + 10 + 1 = 39 and the whole block is 40 bytes.
    std::string info(0x1C, '\0');
    info += target;
    info += '\0';
    auto suffix = static_cast<std::uint32_t>(info.size());
    // An empty path suffix: just its terminator, so the local base path alone is the full target.
    info += '\0';
    // Writes a 32-bit little-endian value over bytes already present in the block.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            info[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The total size can be written only now, after the last append.
    put(0, static_cast<std::uint32_t>(info.size()));
    put(4, 0x1C);
    // Flag 1 marks the local base path as present. Offset 16 then says where it starts and offset
    // 24 where the suffix starts.
    put(8, 1);
    put(16, 0x1C);
    put(24, suffix);
    return b + info;
}

// Reads width and height straight from the PNG header without decoding pixels: 8 signature bytes,
// 4 of chunk length and 4 of chunk type put the width at byte 16 and the height at byte 20, both
// big-endian.
std::pair<std::uint32_t, std::uint32_t> png_size_of_data_url(std::string const& url)
{
    std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(url.rfind(prefix, 0), 0u);
    auto png = base64_decode(url.substr(prefix.size()));
    EXPECT_TRUE(png.has_value());
    EXPECT_EQ(png->substr(1, 3), "PNG");
    // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended into the
    // higher bits.
    auto be = [&](std::size_t at) {
        return std::uint32_t(static_cast<unsigned char>((*png)[at])) << 24
            | std::uint32_t(static_cast<unsigned char>((*png)[at + 1])) << 16
            | std::uint32_t(static_cast<unsigned char>((*png)[at + 2])) << 8
            | std::uint32_t(static_cast<unsigned char>((*png)[at + 3]));
    };
    return { be(16), be(20) };
}

} // namespace

TEST(IconCacheTest, EvictsTheKeyStoredLongestAgoAndOnlyStoringRefreshes)
{
    IconCache cache;
    // Fills the cache exactly to its limit of 384, so the next new key must push one out.
    for (int i = 0; i < 384; ++i)
        cache.insert("k" + std::to_string(i), "u");
    ASSERT_TRUE(cache.lookup("k0")); // a read does not save k0
    cache.insert("k1", "u2"); // storing again makes k1 the newest
    cache.insert("k384", "u");
    EXPECT_EQ(cache.size(), 384u);
    EXPECT_FALSE(cache.lookup("k0"));
    EXPECT_EQ(cache.lookup("k1"), "u2");
    // With k0 gone and k1 stored again, k2 is now the oldest and goes next.
    cache.insert("k385", "u");
    EXPECT_FALSE(cache.lookup("k2"));
    EXPECT_TRUE(cache.lookup("k1"));
}

TEST(IconCacheTest, SizesAreClamped)
{
    // Sizes are held to 8 through 256, and an absent size becomes 20. Zero counts as a given size,
    // so it yields 8, not 20.
    EXPECT_EQ(clamp_icon_size(0), 8);
    EXPECT_EQ(clamp_icon_size(1), 8);
    EXPECT_EQ(clamp_icon_size(300), 256);
    EXPECT_EQ(clamp_icon_size(std::nullopt), 20);
    EXPECT_EQ(icon_extension("/a/.gitignore"), "");
    EXPECT_EQ(icon_extension("/a/b.TXT"), "txt");
    EXPECT_EQ(icon_extension(".."), "");
}

TEST_F(ShellIconTest, FilesOfOneTypeShareOneExtractionButOwnIconTypesDoNot)
{
    auto a = file("a.txt"), b = file("b.txt"), x = file("x.exe"), y = file("y.exe");
    auto first = get_shell_icon(host, cache, a, 32, false);
    ASSERT_TRUE(first.data_url);
    EXPECT_EQ(first.kind, "icon");
    EXPECT_EQ(png_size_of_data_url(*first.data_url), std::make_pair(32u, 32u));
    auto second = get_shell_icon(host, cache, b, 32, false);
    EXPECT_EQ(second.data_url, first.data_url);
    EXPECT_EQ(images.icons, 1);
    // The two .exe files share a type and a size, yet each adds an extraction: 1 + 2 = 3.
    get_shell_icon(host, cache, x, 32, false);
    get_shell_icon(host, cache, y, 32, false);
    EXPECT_EQ(images.icons, 3);
    get_shell_icon(host, cache, b, 16, false); // another size is another type key
    EXPECT_EQ(images.icons, 4);
}

TEST_F(ShellIconTest, FoldersAreIconsSharedByTypeAndPathsAreEchoedAsSent)
{
    fs::create_directories(root() / "d1");
    fs::create_directories(root() / "d2");
    // Leading spaces and a trailing slash are cleaned off for the lookup, but the answer must
    // repeat the text exactly as sent.
    std::string sent = "  " + (root() / "d1").string() + "/";
    auto first = get_shell_icon(host, cache, sent, std::nullopt, true);
    EXPECT_EQ(first.kind, "icon");
    EXPECT_EQ(first.path, sent);
    EXPECT_EQ(images.last_size(), 20);
    EXPECT_EQ(images.last_source(), (root() / "d1").string());
    auto second = get_shell_icon(host, cache, (root() / "d2").string(), std::nullopt, true);
    EXPECT_EQ(second.data_url, first.data_url);
    EXPECT_EQ(images.icons, 1);

    auto missing = get_shell_icon(host, cache, (root() / "gone.txt").string(), 0, true);
    EXPECT_EQ(missing.kind, "icon");
    EXPECT_FALSE(missing.data_url);
    // Thumbnails were preferred here, yet a missing path does not count as a thumbnail miss.
    EXPECT_FALSE(missing.thumb_miss);
    EXPECT_EQ(images.icons, 1); // nothing is extracted for a missing path
}

TEST_F(ShellIconTest, ThumbnailModeFallsBackToTheIconAndTimesAMiss)
{
    auto photo = file("p.jpg");
    auto shown = get_shell_icon(host, cache, photo, 300, /*prefer_thumbnail=*/true);
    EXPECT_EQ(shown.kind, "thumbnail");
    ASSERT_TRUE(shown.data_url); // the icon stood in
    EXPECT_EQ(images.last_size(), 256);
    EXPECT_FALSE(shown.thumb_miss);

    // With icons failing too, nothing can stand in, and the miss reason becomes visible. It
    // depends on elapsed time: a quick failure gives "none", one delayed by 60 ms gives
    // "unavailable".
    images.fail_icons = true;
    auto quick = get_shell_icon(host, cache, file("q.jpg"), 64, true);
    EXPECT_EQ(quick.thumb_miss, "none");
    EXPECT_FALSE(quick.data_url);
    images.thumbnail_delay = std::chrono::milliseconds(60);
    auto slow = get_shell_icon(host, cache, file("s.jpg"), 64, true);
    EXPECT_EQ(slow.thumb_miss, "unavailable");
    // Failures are not cached: the next request extracts again.
    int before = images.thumbnails;
    get_shell_icon(host, cache, file("s.jpg"), 64, true);
    EXPECT_EQ(images.thumbnails, before + 1);
}

TEST_F(ShellIconTest, AThumbnailTheHostKeepsIsServedAsItsOwnBytes)
{
    // The explicit length covers all 17 bytes. They are no decodable image, so they can come back
    // unchanged only if passed through as stored.
    images.cached_png = std::string("\x89PNG stored bytes", 17);
    auto shown = get_shell_icon(host, cache, file("kept.jpg"), 96, /*prefer_thumbnail=*/true);
    EXPECT_EQ(shown.kind, "thumbnail");
    EXPECT_EQ(shown.data_url, "data:image/png;base64," + base64_encode(*images.cached_png));
    EXPECT_EQ(images.thumbnails, 0); // nothing decoded or drawn
    EXPECT_EQ(images.icons, 0);
}

TEST_F(ShellIconTest, LinksAreImagedFromTheirTargetsButKeyedByTheirOwnPath)
{
    auto target = file("t.exe");
    auto lnk = root() / "to-target.lnk";
    test::write_text(lnk, shell_link_bytes(target));
    auto shown = get_shell_icon(host, cache, lnk.string(), 24, false);
    ASSERT_TRUE(shown.data_url);
    EXPECT_EQ(images.last_source(), target);
    get_shell_icon(host, cache, lnk.string(), 24, false);
    EXPECT_EQ(images.icons, 1); // the path key of the .lnk answered

    // A symbolic link is resolved to its target in the same way as a .lnk file.
    fs::create_symlink(target, root() / "sym");
    get_shell_icon(host, cache, (root() / "sym").string(), 24, false);
    EXPECT_EQ(images.last_source(), target);

    // A shortcut whose target does not exist is imaged as itself.
    auto broken = root() / "broken.lnk";
    test::write_text(broken, shell_link_bytes((root() / "nowhere").string()));
    get_shell_icon(host, cache, broken.string(), 24, false);
    EXPECT_EQ(images.last_source(), broken.string());
}

// Each table answers with the icons of its own host: a second host whose images fail is not served what the
// first host's images gave for the same type.
TEST_F(ShellIconTest, EachTableServesTheIconsOfItsOwnHost)
{
    // The second host's images and cache are declared before the tables, so they outlive them.
    test::FakeShellImages other_images;
    other_images.fail_icons = true;
    IconCache other_cache;
    ipc::CommandTable first, second;
    register_commands(first, host, cache);
    register_commands(second, { test::host_rules(), other_images }, other_cache);
    auto args = Json { { "path", file("a.txt") }, { "size", 32 }, { "preferThumbnail", false } };
    auto shown = test::call_on(first, "shell_icon_get", args);
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_TRUE((*shown)["dataUrl"].is_string());
    // Same type and size as a.txt, so a cache shared between the tables would have answered with
    // the first host's icon.
    args["path"] = file("b.txt");
    auto other = test::call_on(second, "shell_icon_get", args);
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_TRUE((*other)["dataUrl"].is_null()) << test::answer_text(other);
    EXPECT_EQ(images.icons, 1);
    // The batch command must keep the hosts apart in the same way.
    auto many = test::call_on(second, "shell_icon_get_many",
        Json { { "paths", Json::array({ file("c.txt") }) }, { "size", 32 }, { "preferThumbnail", false } });
    ASSERT_TRUE(many) << many.error().message;
    EXPECT_TRUE((*many)[0]["dataUrl"].is_null()) << test::answer_text(many);
    EXPECT_EQ(images.icons, 1);
}

// The real host: the icon theme for a text file, and a thumbnail of a real PNG that lands in the
// freedesktop thumbnail cache.
TEST(ShellIconHostTest, ThemeIconsAndCachedThumbnailsAreRealPixels)
{
    auto dir = test::make_temp_dir("host");
    auto picture = dir / "photo.png";
    // 300 by 200 pixels at four bytes each, all set to 200.
    std::vector<std::uint8_t> pixels(300 * 200 * 4, 200);
    auto png = platform::platform_adapter().encode_png(300, 200, pixels);
    ASSERT_TRUE(png.has_value());
    test::write_text(picture, *png);
    test::write_text(dir / "notes.txt", "hello");

    process::SpawnOptions options;
    options.argv = { (test::build_bin_dir() / "qfd-ipc").string(), "shell_icon_get_many",
        Json { { "paths", { picture.string(), (dir / "notes.txt").string() } }, { "size", 48 } }.dump() };
    // Turns on the timing line that is looked for in the error output below.
    options.env_set = { { "QFD_PERF", "1" } };
    process::RunOptions limits;
    limits.timeout = std::chrono::seconds(60);
    auto out = process::run(options, limits);
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->status.success()) << out->err;
    auto answer = parse_json(out->out);
    ASSERT_TRUE(answer && answer->is_array() && answer->size() == 2) << out->out;
    EXPECT_EQ((*answer)[0]["kind"], "thumbnail");
    EXPECT_EQ((*answer)[1]["kind"], "thumbnail"); // a text file: the theme icon stands in
    for (auto const& row : *answer) {
        ASSERT_TRUE(row["dataUrl"].is_string()) << row.dump();
        // The 3:2 photo also comes back as a full 48 by 48 square.
        EXPECT_EQ(png_size_of_data_url(row["dataUrl"].get<std::string>()), std::make_pair(48u, 48u));
    }
    // The request left out preferThumbnail, so thumb=1 also shows that the batch command prefers
    // thumbnails by default.
    EXPECT_NE(out->err.find("QFD_PERF shell_icon_batch n=2 size=48 thumb=1 "), std::string::npos) << out->err;

    // A size outside 16 bits is an argument error that names the key and the command.
    options.argv = { (test::build_bin_dir() / "qfd-ipc").string(), "shell_icon_get",
        Json { { "path", picture.string() }, { "size", 65536 } }.dump() };
    // 65536 is one past the 16-bit maximum, so it is refused outright, whereas 300 fits and is
    // merely clamped to 256.
    auto refused = process::run(options, limits);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->status.success());
    EXPECT_NE(refused->err.find("invalid args `size` for command `shell_icon_get`"), std::string::npos)
        << refused->err;

    // Passing an error code makes a missing thumbnail directory an empty walk instead of an
    // exception, so the test then fails on the expectation below.
    bool cached = false;
    std::error_code ec;
    for (auto const& entry :
        fs::recursive_directory_iterator(fs::path(std::getenv("XDG_CACHE_HOME")) / "thumbnails", ec))
        cached = cached || entry.path().extension() == ".png";
    EXPECT_TRUE(cached);
}

} // namespace qf::shell_icons
