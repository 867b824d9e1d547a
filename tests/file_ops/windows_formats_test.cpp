/*
 * Checks the Windows path, error code and clipboard format helpers on fixed inputs. Paths are
 * reduced to a volume root or to a lower-cased volume key, HRESULT codes to a reason text, and a
 * file group descriptor block to items whose names then go through virtual_file_name() to become
 * plain file names.
 */
#include "file_ops/windows_formats.h"

#include <gtest/gtest.h>

using namespace qf::file_ops::windows;

TEST(WindowsFormats, VolumeRootsAndKeys)
{
    EXPECT_EQ(volume_root_of_path("c:/data/x"), "C:\\");
    EXPECT_EQ(volume_root_of_path("  d:\\  "), "D:\\");
    EXPECT_EQ(volume_root_of_path("\\\\srv\\share\\dir"), "\\\\srv\\share\\");
    EXPECT_EQ(volume_root_of_path("//srv/share"), "\\\\srv\\share\\");
    // A UNC root needs both server and share, so a server alone gives nullopt, as relative and
    // empty text do.
    EXPECT_EQ(volume_root_of_path("\\\\srv"), std::nullopt);
    EXPECT_EQ(volume_root_of_path("x"), std::nullopt);
    EXPECT_EQ(volume_root_of_path(""), std::nullopt);
    EXPECT_EQ(volume_root_of_path("relative\\dir"), std::nullopt);
    EXPECT_EQ(volume_key("C:\\Users"), volume_key("c:/tmp"));
    EXPECT_EQ(volume_key("C:\\Users"), "c:");
    // Two shares on one server count as different volumes, so the share is part of the key.
    EXPECT_NE(volume_key("\\\\srv\\a\\x"), volume_key("\\\\srv\\b\\x"));
    EXPECT_EQ(volume_key("\\\\SRV\\Share"), "\\\\srv\\share");
    EXPECT_EQ(volume_key("relative\\x"), std::nullopt);
}

TEST(WindowsFormats, CopyEngineReasons)
{
    EXPECT_EQ(describe_shell_failure(0x8027003A, "unused"),
        "windows error: the Recycle Bin could not be found or is unavailable (0x8027003a)");
    EXPECT_EQ(copy_engine_reason(0x80270029), "the destination already exists");
    EXPECT_EQ(copy_engine_reason(0x80270047), "the shell's file operation failed");
    EXPECT_EQ(copy_engine_reason(0x80270049), "the shell's file operation failed");
    EXPECT_EQ(copy_engine_reason(0x80270001), "the operation was cancelled");
    // Codes outside the 0x8027 range have no reason here, so describe_shell_failure() uses the
    // message passed in, which it ignores for 0x8027003A.
    EXPECT_EQ(copy_engine_reason(0x80070005), std::nullopt);
    EXPECT_EQ(describe_shell_failure(0x80070005, "Access is denied."), "windows error: Access is denied.");
}

TEST(WindowsFormats, FileGroupDescriptors)
{
    auto put_name = [](std::string& block, size_t at, std::u16string const& name) {
        for (size_t i = 0; i < name.size(); ++i) {
            block[at + i * 2] = static_cast<char>(name[i] & 0xFF);
            block[at + i * 2 + 1] = static_cast<char>(name[i] >> 8);
        }
    };
    // A four-byte count, then 592 bytes per item, with the attributes at offset 36 and the UTF-16
    // name at 72.
    std::string block(4 + 592 * 2, '\0');
    block[0] = 3; // claims three, holds two
    block[4 + 36] = 0x10;
    put_name(block, 4 + 72, u"folder");
    put_name(block, 4 + 592 + 72, u"..\\x.txt");
    auto items = parse_file_group_descriptor(block);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].is_folder);
    EXPECT_EQ(items[0].name, "folder");
    EXPECT_FALSE(items[1].is_folder);
    EXPECT_EQ(virtual_file_name(items[1].name), "x.txt");
    EXPECT_EQ(virtual_file_name("C:\\x.txt"), "x.txt");
    // The last component is "..", which names no file.
    EXPECT_EQ(virtual_file_name("a\\.."), std::nullopt);
    // 595 bytes is one short of the count plus a single item (4 + 592).
    EXPECT_TRUE(parse_file_group_descriptor(std::string(595, '\0')).empty());
}
