/*
 * Checks what preview_load answers for real files, folders and links created under the test root.
 * The answer names a kind and carries the matching part: text, an image as a data URL, link
 * details or folder counts, or else an error. Size limits are tried at the exact size and one byte
 * above, where text is cut but an image is refused.
 */
#include "common/json_full.h"
#include "preview_bridge/preview_loader.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::preview_bridge {

namespace {

namespace fs = std::filesystem;

class PreviewLoaderTest : public test::IsolatedTest {
protected:
    std::string put(std::string const& name, std::string const& bytes)
    {
        auto path = root() / name;
        test::write_text(path, bytes);
        return path.string();
    }
};

std::string shell_link_without_location()
{
    // The header is 0x4C bytes long and begins with that length; the class id follows at offset 4.
    // All other bytes stay zero, so the link is well formed but names no target.
    std::string b(0x4C, '\0');
    b[0] = 0x4C;
    unsigned char const clsid[16]
        = { 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 };
    for (int i = 0; i < 16; ++i)
        b[4 + i] = static_cast<char>(clsid[i]);
    return b;
}

} // namespace

TEST_F(PreviewLoaderTest, TextTypesLimitsAndBinaryDetection)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string kind;
        std::optional<std::string> error;
    };
    // Eight zero bytes still pass as text; the "more.txt" case adds a ninth and is taken for
    // binary.
    std::string eight_zeros = "ab" + std::string(8, '\0') + "cd";
    // Each ASCII character brings one zero byte in UTF-16, so these 11 characters exceed the eight
    // that pass, and the byte order mark does not help.
    std::string utf16 = "\xff\xfe";
    for (char c : std::string("hello world"))
        utf16 += std::string { c, '\0' };
    for (auto const& c : {
             Case { "README", "read me", "text", std::nullopt },
             Case { ".gitignore", "build/", "text", std::nullopt },
             Case { "notes.GITIGNORE", "x", "text", std::nullopt },
             Case { "config.ENV", "A=1", "text", std::nullopt },
             Case { "pic.svg", "<svg/>", "text", std::nullopt },
             Case { "zeros.txt", eight_zeros, "text", std::nullopt },
             Case { "more.txt", eight_zeros + '\0', "unsupported", "Binary file" },
             Case { "wide.txt", utf16, "unsupported", "Binary file" },
             Case { "photo.HEIC", "x", "unsupported", std::nullopt },
             Case { "archive.zip", "x", "unsupported", std::nullopt },
         }) {
        auto result = preview_load(put(c.name, c.bytes));
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
    auto bom = preview_load(put("bom.md", "\xEF\xBB\xBFhi"));
    // The byte order mark stays in the text.
    EXPECT_EQ(bom.text, "\xEF\xBB\xBFhi");

    auto exact = preview_load(put("exact.log", std::string(TEXT_PREVIEW_LIMIT, 'a')));
    EXPECT_FALSE(exact.truncated);
    // One byte more, with a two-byte character cut at the limit.
    auto cut = preview_load(put("cut.log", std::string(TEXT_PREVIEW_LIMIT - 1, 'a') + "\xC3\xA9"));
    EXPECT_TRUE(cut.truncated);
    // The limit falls between the two bytes of "é". The half that is left becomes the replacement
    // character, which is three bytes long in UTF-8.
    EXPECT_EQ(cut.text->substr(cut.text->size() - 3), "\xEF\xBF\xBD");
}

TEST_F(PreviewLoaderTest, ImagesUpToTheirLimit)
{
    auto exact = preview_load(put("a.PNG", std::string(IMAGE_PREVIEW_LIMIT, 'p')));
    EXPECT_EQ(exact.kind, "image");
    // "cHBw" is the base64 form of "ppp", the first three bytes of the file.
    EXPECT_EQ(exact.data_url->rfind("data:image/png;base64,cHBw", 0), 0u);
    auto over = preview_load(put("b.jpg", std::string(IMAGE_PREVIEW_LIMIT + 1, 'p')));
    EXPECT_EQ(over.kind, "unsupported");
    EXPECT_EQ(over.error, "Image too large for preview (max 8 MB)");
    // `truncated` is set although no part of the image is returned.
    EXPECT_TRUE(over.truncated);
    EXPECT_EQ(mime_type_for_extension("ico"), "image/x-icon");
}

TEST_F(PreviewLoaderTest, BlankMissingLinksAndFolders)
{
    auto blank = preview_result_json(preview_load("   "));
    EXPECT_EQ(blank.dump(),
        R"({"kind":"unsupported","path":"","text":null,"dataUrl":null,"truncated":false,"error":"Path is empty","link":null,"dir":null})");
    EXPECT_EQ(preview_load((root() / "missing").string()).error, "Not a file");

    // The target is missing but its folder exists, and the answer reports the two separately.
    fs::create_symlink(root() / "nowhere", root() / "broken");
    auto broken = preview_load((root() / "broken").string());
    EXPECT_EQ(broken.kind, "link");
    EXPECT_EQ(link_info_json(broken.link).dump(),
        R"({"kind":"symlink","target":")" + (root() / "nowhere").string()
            + R"(","targetExists":false,"targetKind":null,"targetDir":")" + root().string()
            + R"(","targetDirExists":true,"targetError":"LINK_TARGET_MISSING"})");
    // A loop names the link it leads to, with its ".." taken out, and why it cannot be followed.
    fs::create_directories(root() / "sub");
    fs::create_symlink("sub/../loop-b", root() / "loop-a");
    fs::create_symlink("loop-a", root() / "loop-b");
    auto loop = preview_load((root() / "loop-a").string());
    EXPECT_EQ(loop.kind, "link");
    ASSERT_TRUE(loop.link);
    EXPECT_EQ(loop.link->target, (root() / "loop-b").string());
    EXPECT_EQ(loop.link->target_error, "LINK_TARGET_LOOP");
    put("real.txt", "content");
    fs::create_symlink("real.txt", root() / "relative-link");
    // A relative target is resolved from the link's own folder, and a link that works shows the
    // content of its target.
    EXPECT_EQ(preview_load((root() / "relative-link").string()).text, "content");

    auto folder = root() / "folder";
    fs::create_directories(folder / "sub");
    test::write_text(folder / "f1", "");
    fs::create_directory_symlink(folder / "sub", folder / "link-to-sub");
    // A name may end with a blank: "twin " is another file than "twin".
    put("twin", "plain");
    put("twin ", "blank");
    EXPECT_EQ(preview_load((root() / "twin ").string()).text, "blank");
    EXPECT_EQ(preview_load((root() / "twin").string()).text, "plain");
    // A blank before the path is trimmed, in contrast to the one at the end of "twin ".
    auto dir = preview_load(" " + folder.string());
    EXPECT_EQ(dir.kind, "dir");
    EXPECT_EQ(dir.path, folder.string());
    // "f1" and "link-to-sub" are the two files: a link counts as a file even when it leads to a
    // folder.
    EXPECT_EQ(dir.dir->file_count, 2u);
    EXPECT_EQ(dir.dir->dir_count, 1u);
    EXPECT_TRUE(dir.dir->modified_ms);

    // Root can list a folder whatever its mode, so the check would fail there.
    if (::geteuid() != 0) {
        ::chmod(folder.c_str(), 0);
        auto closed = preview_load(folder.string());
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(closed.kind, "dir");
        // Without read permission the entries cannot be counted. The time is still known, because
        // it needs access only to the parent folder.
        EXPECT_FALSE(closed.dir->file_count);
        EXPECT_FALSE(closed.dir->dir_count);
        EXPECT_TRUE(closed.dir->modified_ms);
    }

    // A readable shortcut without a target is still a link, and its missing target is not an
    // error.
    auto lnk = preview_load(put("shell object.lnk", shell_link_without_location()));
    EXPECT_EQ(lnk.kind, "link");
    EXPECT_EQ(link_info_json(lnk.link).dump(),
        R"({"kind":"shortcut","target":null,"targetExists":false,"targetKind":null,"targetDir":null,"targetDirExists":false,"targetError":null})");
    auto bad = preview_load(put("bad.lnk", "not a link"));
    EXPECT_EQ(bad.kind, "unsupported");
    // The message carries an error code in hexadecimal; only its opening is fixed here.
    EXPECT_NE(bad.error->find("(0x"), std::string::npos);
}

} // namespace qf::preview_bridge
