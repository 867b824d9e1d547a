/*
 * Checks the readers for Windows text and byte formats: output of net view and net use, Everything
 * replies, environment references, parent paths and .lnk files. They take plain strings or byte
 * blocks and return values, so the input can be built by hand without calling Windows.
 * ReplyBuilder assembles binary replies for the record tests, and the shell link test takes its
 * files from the fixture's make_lnk.
 */
#include "fixture.h"
#include "platform/windows/env_expand.h"
#include "platform/windows/everything_records.h"
#include "platform/windows/net_shares_text.h"
#include "platform/windows/path_parent.h"
#include "platform/windows/shell_link.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qf::platform::windows;

TEST(NetView, ReadsDiskSharesInOutputOrder)
{
    std::string out = "Shared resources at \\\\srv\r\n"
                      "\r\n"
                      "Share name  Type  Used as  Comment\r\n"
                      "-------------------------------------------\r\n"
                      "docs        Disk           Team docs\r\n"
                      "printer     Print          Laser\r\n"
                      "Media       DISK\r\n"
                      "My Files    Disk\r\n"
                      "Old Stuff   Disk\r\n"
                      "alone\r\n"
                      "\\\\srv\\x  Disk\r\n"
                      "The command completed successfully.\r\n"
                      "bad\xFF"
                      " disk\n";
    // A name with blanks is recognised only when its second word is "disk".
    EXPECT_EQ(parse_net_view_output(out), (std::vector<std::string> { "docs", "Media", "bad\xEF\xBF\xBD" }));
    EXPECT_TRUE(parse_net_view_output("").empty());
}

TEST(NetUse, ReadsOneRemoteNamePerLine)
{
    std::string out = "New connections will be remembered.\r\n\r\n"
                      "Status       Local     Remote                    Network\r\n"
                      "-------------------------------------------------------------------------------\r\n"
                      "OK           Z:        \\\\server\\share           Microsoft Windows Network\r\n"
                      "Unavailable  Y:        \\\\nas\\media\\             Microsoft Windows Network\r\n"
                      "OK                     \\\\host\\with space       Microsoft Windows Network\r\n"
                      "The command completed successfully.\r\n";
    auto shares = parse_net_use_output(out);
    // The row without a drive letter counts too, so the remote name is found by its leading
    // backslashes and not by its column.
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[0].name, "share");
    EXPECT_EQ(shares[0].path, "\\\\server\\share");
    EXPECT_EQ(shares[1].name, "media");
    // The path keeps its closing backslash, while the name is taken without it.
    EXPECT_EQ(shares[1].path, "\\\\nas\\media\\");
    // A remote name ends at the first blank, so "with space" is cut to "with".
    EXPECT_EQ(shares[2].path, "\\\\host\\with");

    // The name is the last part of the path, one closing backslash ignored. A bare \\server has no
    // share part and stays whole, as does a token made only of backslashes.
    std::map<std::string, std::string> names { { "\\\\server\\share", "share" },
        { "\\\\server\\share\\", "share" }, { "\\\\server\\share\\sub", "sub" },
        { "\\\\server", "\\\\server" }, { "\\\\server\\", "server" }, { "\\\\\\\\", "\\\\\\\\" } };
    for (auto const& [token, name] : names)
        EXPECT_EQ(net_use_share_name(token), name) << token;
}

// A reply block: header, item records, then strings at the offsets the records name.
struct ReplyBuilder {
    std::vector<std::uint8_t> bytes;
    // Writes the lowest byte first, whatever the byte order of the machine. The block grows with
    // zeros if needed but does not shrink, so fields can be filled in any order, even after the
    // strings have been added.
    void u32(size_t at, std::uint32_t v)
    {
        if (bytes.size() < at + 4)
            bytes.resize(at + 4);
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Appends UTF-16 text, low byte first, and returns the offset where it starts, which a record
    // then stores. Without the closing NUL, the text runs to the end of the block.
    std::uint32_t text(std::u16string const& s, bool nul = true)
    {
        auto at = static_cast<std::uint32_t>(bytes.size());
        for (char16_t c : s) {
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        if (nul) {
            bytes.push_back(0);
            bytes.push_back(0);
        }
        return at;
    }
};

TEST(EverythingRecords, QueryRecordLayout)
{
    auto q = build_everything_query(0x1234, "a\xC3\xA9", 50, 7);
    // The header takes 20 bytes. The text is three bytes in UTF-8 but two UTF-16 units, and the
    // closing NUL makes three.
    ASSERT_EQ(q.size(), 20u + 2 * 3);
    EXPECT_EQ(q[0], 0x34);
    EXPECT_EQ(q[1], 0x12);
    EXPECT_EQ(q[4], 1);
    EXPECT_EQ(q[8], 0);
    // The last argument, 7, is stored before the third, 50: the record's order is not that of the
    // parameters.
    EXPECT_EQ(q[12], 7);
    EXPECT_EQ(q[16], 50);
    EXPECT_EQ(q[20], 'a');
    EXPECT_EQ(q[22], 0xE9);
    EXPECT_EQ(q[24], 0);
    EXPECT_EQ(q[25], 0);
}

TEST(EverythingRecords, ReplyParsing)
{
    // Records start at byte 28, so 27 bytes cannot hold the header. A null pointer gets the same
    // answer, even with a sufficient length.
    EXPECT_EQ(parse_everything_reply(std::vector<std::uint8_t>(27).data(), 27).error().message,
        "Everything IPC reply too small");
    EXPECT_EQ(parse_everything_reply(nullptr, 40).error().message, "Everything IPC reply too small");
    // Three records of 12 bytes after the 28-byte header need 64 bytes, and the block has 60.
    ReplyBuilder three;
    three.u32(20, 3);
    three.bytes.resize(60);
    EXPECT_EQ(
        parse_everything_reply(three.bytes.data(), 60).error().message, "Everything IPC reply truncated");

    ReplyBuilder r;
    constexpr std::uint32_t items = 5;
    r.u32(8, 9000); // all matches, though the reply holds five records
    r.u32(20, items);
    r.u32(24, 40);
    // Room for the records is made first, because text() appends at the end. The strings therefore
    // start at 28 + 60 = 88.
    r.bytes.resize(28 + 12 * items);
    auto name = r.text(u"a.txt");
    auto drive = r.text(u"C:\\");
    auto data = r.text(u"C:\\Data");
    auto empty = r.text(u"");
    // Each record is three numbers: flags, the offset of the name and the offset of the path. The
    // next one starts 12 bytes on, at 40.
    r.u32(28, 0);
    r.u32(32, name);
    r.u32(36, drive);
    r.u32(40, 1); // a folder
    r.u32(44, name);
    r.u32(48, data);
    r.u32(52, 0);
    r.u32(56, empty); // an empty name is skipped
    r.u32(60, data);
    r.u32(64, 0);
    r.u32(68, name);
    // An empty path, unlike an empty name, is accepted: the hit is then just the name.
    r.u32(72, empty);
    // The last record's path offset points past the block: skipped. Its size is fixed before the string.
    auto tail = r.text(u"tail\xD800", false); // no NUL: ends at the block; the lone surrogate is replaced
    r.bytes.push_back(0x41); // an odd last byte is ignored
    auto size = static_cast<std::uint32_t>(r.bytes.size());
    r.u32(76, 0);
    r.u32(80, name);
    // An offset equal to the size is the first one outside the block.
    r.u32(84, size);
    (void)tail;
    auto page = parse_everything_reply(r.bytes.data(), r.bytes.size());
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->total_count, 9000u);
    EXPECT_EQ(page->offset, 40u);
    // Of the five records, the one with the empty name and the one with the bad offset drop out.
    // The total of 9000 is passed on as sent and not corrected to the hits.
    ASSERT_EQ(page->hits.size(), 3u);
    // Backslashes become slashes, and no second separator is added after C:\.
    EXPECT_EQ(page->hits[0].path, "C:/a.txt");
    EXPECT_FALSE(page->hits[0].is_dir);
    EXPECT_EQ(page->hits[1].path, "C:/Data/a.txt");
    EXPECT_TRUE(page->hits[1].is_dir);
    EXPECT_EQ(page->hits[2].path, "a.txt");
    for (auto const& hit : page->hits)
        EXPECT_EQ(hit.name, "a.txt");

    ReplyBuilder unterminated;
    unterminated.u32(20, 1);
    unterminated.bytes.resize(40);
    unterminated.u32(28, 0);
    unterminated.u32(36, 0);
    // The name starts at 40 and takes 4 bytes, and the odd byte follows at 44. The block thus ends
    // at 45 without a NUL for the reader to stop at.
    auto at = unterminated.text(u"x\xD800", false);
    unterminated.bytes.push_back(0x41);
    unterminated.u32(32, at);
    unterminated.u32(36, static_cast<std::uint32_t>(unterminated.bytes.size() - 1)); // one byte left: empty
    auto one = parse_everything_reply(unterminated.bytes.data(), unterminated.bytes.size());
    ASSERT_TRUE(one);
    ASSERT_EQ(one->hits.size(), 1u);
    EXPECT_EQ(one->hits[0].name, "x\xEF\xBF\xBD");
}

TEST(EnvExpand, WindowsRules)
{
    // Knows two names and ignores case, so the test doesn't depend on the real environment.
    auto lookup = [](std::string_view name) -> std::optional<std::string> {
        std::string lower;
        for (char c : name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "systemroot")
            return "C:\\Windows";
        if (lower == "path")
            return "P";
        return std::nullopt;
    };
    // After an unknown name, its closing percent sign may open the next reference. In
    // a%NOPE%PATH%b the text %NOPE stays, and %PATH% then becomes P.
    std::map<std::string, std::string> cases { { "%SystemRoot%\\Temp", "C:\\Windows\\Temp" },
        { "%systemroot%", "C:\\Windows" }, { "%NOPE%\\x", "%NOPE%\\x" }, { "", "" }, { "100%", "100%" },
        { "%%", "%%" }, { "a%NOPE%PATH%b", "a%NOPEPb" }, { "%PATH", "%PATH" } };
    for (auto const& [in, out] : cases)
        EXPECT_EQ(expand_environment_strings(in, lookup), out) << in;
}

TEST(WindowsParent, ComponentRules)
{
    std::map<std::string, std::optional<std::string>> cases { { "C:\\Users\\me", "C:\\Users" },
        { "C:\\Users\\me\\", "C:\\Users" }, { "C:\\Users", "C:\\" }, { "D:/a/b", "D:/a" },
        { "C:\\a\\..", "C:\\a" }, { "\\\\server\\share\\dir", "\\\\server\\share\\" },
        { "C:\\", std::nullopt }, { "C:", std::nullopt }, { "\\\\server\\share", std::nullopt },
        { "C:foo", "C:" }, { "\\\\?\\C:\\x\\y", "\\\\?\\C:\\x" }, { "\\\\?\\C:\\a/b", "\\\\?\\C:\\" },
        { "\\\\?\\UNC\\srv\\sh\\d", "\\\\?\\UNC\\srv\\sh\\" }, { "C:\\a\\.\\b\\.", "C:\\a" } };
    for (auto const& [in, out] : cases)
        EXPECT_EQ(windows_parent_path(in), out) << in;
}

TEST(ShellLink, ReadsLinkInfoTargets)
{
    EXPECT_EQ(
        shell_link_target(qf::test::make_lnk("C:\\Data\\", "report.txt", true)), "C:\\Data\\report.txt");
    EXPECT_EQ(shell_link_target(qf::test::make_lnk("C:\\Tools\\app.exe", "", false)), "C:\\Tools\\app.exe");
    // Base and suffix are joined with a backslash for a network share, where the base does not end
    // in one.
    EXPECT_EQ(
        shell_link_target(qf::test::make_lnk("\\\\srv\\share", "dir", false, true)), "\\\\srv\\share\\dir");
    auto no_info = qf::test::make_lnk("x", "", false);
    // Byte 20 is the low byte of the link flags, which announce the blocks after the 76-byte
    // header. With it cleared, the header alone is a complete link, and the answer is an empty
    // string, not nullopt.
    no_info[20] = 0; // no link-info block: no target
    EXPECT_EQ(shell_link_target(no_info.substr(0, 76)), "");
    EXPECT_EQ(shell_link_target("not a link"), std::nullopt);
    auto cut = qf::test::make_lnk("C:\\a", "", false);
    // Here the flags still announce a block, but only 14 bytes follow the header, so the link is
    // rejected.
    EXPECT_EQ(shell_link_target(cut.substr(0, 90)), std::nullopt);
}

} // namespace
