/*
 * Checks the file clipboard at three levels: the encoders and parsers on literal bytes, a real
 * qfd-ipc process on a private X server, and the same process with no display at all. In the
 * desktop test, ask sends one JSON request line and waits for one reply line, while xclip plays
 * the other program that reads or owns the selection. The steps of that test build on each other,
 * since each one starts from the clipboard the previous one left behind.
 */
#include "common/process.h"
#include "common/text.h"
#include "fixture.h"
#include "platform/clipboard_formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace qf::platform;
using qf::file_uri;
using qf::Json;

TEST(ClipboardFormats, FileDropBlock)
{
    // "C:\a" is 4 UTF-16 units, and the two UTF-8 bytes of ü make 1 unit, so the block is 20 + 10
    // + 4 + 2 = 36 bytes.
    auto block = encode_hdrop({ "C:\\a", "\xC3\xBC" });
    // 20-byte header, wide names each ended by a 0 unit, one more 0 unit at the end.
    EXPECT_EQ(block.size(), 20u + (4 + 1) * 2 + (1 + 1) * 2 + 2);
    // The header's first field is the offset of the names, little-endian: 0x14 is 20, right behind
    // the header.
    EXPECT_EQ(block.substr(0, 4), std::string("\x14\0\0\0", 4));
    // The field at byte 16 is 1 for wide names; the narrow block below has 0 there.
    EXPECT_EQ(block.substr(16, 4), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(parse_hdrop(block), (std::vector<std::string> { "C:\\a", "\xC3\xBC" }));

    // The lengths are given because a literal with zero bytes would otherwise end at the first
    // one. Single-byte names lose their outer blanks, and 0xFF, which is not valid UTF-8, becomes
    // the replacement character.
    std::string narrow("\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
    narrow += std::string(" x \0\xFF\0\0", 7);
    EXPECT_EQ(parse_hdrop(narrow), (std::vector<std::string> { "x", "\xEF\xBF\xBD" }));
    // An unpaired surrogate drops that name; a last name without its 0 unit is ignored.
    auto wide = block.substr(0, 20) + std::string("\x00\xD8\0\0b\0\0\0c\0", 10);
    EXPECT_EQ(parse_hdrop(wide), (std::vector<std::string> { "b" }));
    // One byte short of the header gives an empty list, not a read past the end.
    EXPECT_TRUE(parse_hdrop(block.substr(0, 19)).empty());
    auto bad_offset = block;
    // An offset of 200 points beyond the 36 bytes of the block.
    bad_offset[0] = static_cast<char>(200);
    EXPECT_TRUE(parse_hdrop(bad_offset).empty());
}

TEST(ClipboardFormats, DropEffectAndFreedesktopForms)
{
    // The effect is a little-endian 32-bit value, 1 for copy and 2 for move. The mode is compared
    // with its case, so "Cut" falls back to copy.
    EXPECT_EQ(encode_drop_effect("cut"), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(encode_drop_effect("Cut"), std::string("\x01\0\0\0", 4));
    // 3 has both the copy and the move bit, and copy wins. 6 has move without copy, so it is a
    // cut.
    EXPECT_EQ(mode_from_drop_effect(std::string("\x03\0\0\0", 4)), "copy");
    EXPECT_EQ(mode_from_drop_effect(std::string("\x06\0\0\0", 4)), "cut");
    // A value shorter than four bytes is still read.
    EXPECT_EQ(mode_from_drop_effect("\x02"), "cut");

    // Slashes stay as they are, while the blank and both bytes of ü are percent-encoded. No line
    // break follows the last URI.
    EXPECT_EQ(gnome_copied_files({ "/a b/ü" }, "cut"), "cut\nfile:///a%20b/%C3%BC");
    // A line may end in \r\n or \n, and the host localhost counts as this machine.
    auto parsed = parse_gnome_copied_files("copy\nfile:///x%20y\r\nfile://localhost/z\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->paths, (std::vector<std::string> { "/x y", "/z" }));
    EXPECT_EQ(parsed->mode, "copy");
    // The first line has to be a known mode; otherwise the text is no file list, even with a URI
    // below it.
    EXPECT_FALSE(parse_gnome_copied_files("hello\nfile:///x"));
    // Only the second line counts: the others are a comment, another scheme, another host and a
    // path with an encoded zero byte.
    EXPECT_EQ(parse_uri_list("# comment\r\nfile:///a\r\nhttp://h/x\r\nfile://other/b\r\nfile:///n%00ul\r\n"),
        (std::vector<std::string> { "/a" }));
}

namespace {

// A private X server and one long-running qfd-ipc talking to it.
class ClipboardDesktop : public qf::test::FileOpsTest {
protected:
    // A skip or a failed ASSERT leaves this method early, yet TearDown still runs, so both
    // processes are held in optionals that may be empty.
    void SetUp() override
    {
        FileOpsTest::SetUp();
        if (!qf::process::find_program("Xvfb") || !qf::process::find_program("xclip"))
            GTEST_SKIP() << "Xvfb or xclip missing";
        // The server picks a free display itself and names it on the descriptor we give it.
        qf::process::SpawnOptions options;
        options.argv = { "Xvfb", "-displayfd", "1", "-nolisten", "tcp" };
        options.out = qf::process::Stdio::Pipe;
        auto child = qf::process::Child::spawn(options);
        ASSERT_TRUE(child);
        std::string output;
        // This waits until the server has written its number, so that nothing connects too early;
        // "5" becomes the display ":5".
        auto number = qf::test::read_line(child->stdout_pipe().get(), output);
        ASSERT_TRUE(number) << "Xvfb did not start";
        m_display = ":" + *number;
        m_xvfb.emplace(std::move(*child));
        ASSERT_TRUE(m_xvfb);
        qf::process::SpawnOptions ipc;
        ipc.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), "--lines" };
        ipc.env_set = { { "DISPLAY", m_display }, { "ASAN_OPTIONS", "detect_leaks=0" } };
        // GTK prefers Wayland when it finds this variable and would then use the clipboard of the
        // real session.
        ipc.env_unset = { "WAYLAND_DISPLAY" };
        ipc.in = qf::process::Stdio::Pipe;
        ipc.out = qf::process::Stdio::Pipe;
        auto driver = qf::process::Child::spawn(ipc);
        ASSERT_TRUE(driver);
        m_ipc.emplace(std::move(*driver));
    }
    void TearDown() override
    {
        // The client goes before the server it is connected to.
        m_ipc.reset();
        m_xvfb.reset();
        FileOpsTest::TearDown();
    }
    // Replies carry no id, so each request must be answered before the next one is sent.
    Json ask(std::string const& command, Json const& args = Json::object())
    {
        auto line = qf::dump_compact(Json { { "cmd", command }, { "args", args } }) + "\n";
        EXPECT_EQ(
            ::write(m_ipc->stdin_pipe().get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
        // The first call starts GTK, slow on a busy machine; the cap is far above it.
        std::string answer;
        auto reply = qf::test::read_line(m_ipc->stdout_pipe().get(), answer);
        auto parsed = qf::parse_json(reply.value_or(answer));
        EXPECT_TRUE(parsed) << answer;
        return parsed ? *parsed : Json();
    }
    // A non-zero exit status is not a failure here: callers use it to see that a target is not
    // offered.
    qf::process::Output xclip(std::vector<std::string> args)
    {
        qf::process::SpawnOptions options;
        options.argv = { "xclip", "-selection", "clipboard" };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env_set = { { "DISPLAY", m_display } };
        qf::process::RunOptions run;
        run.timeout = std::chrono::seconds(10);
        auto out = qf::process::run(options, run);
        EXPECT_TRUE(out);
        return out ? *out : qf::process::Output {};
    }
    // xclip -i stays behind in the background to serve the clipboard, so its output is not captured.
    void xclip_in(std::vector<std::string> args, std::string const& input)
    {
        // The arguments are either empty or begin with a pair such as -t and a target, because the
        // read-back below repeats the first two.
        qf::process::SpawnOptions options;
        options.argv = { "xclip", "-selection", "clipboard", "-i" };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env_set = { { "DISPLAY", m_display } };
        options.in = qf::process::Stdio::Pipe;
        auto child = qf::process::Child::spawn(options);
        ASSERT_TRUE(child);
        EXPECT_EQ(::write(child->stdin_pipe().get(), input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
        // xclip reads its input up to the end, so without this close the wait below would not
        // return.
        child->stdin_pipe().reset();
        auto status = child->wait();
        EXPECT_TRUE(status && status->success());
        // The background xclip takes the clipboard a moment later.
        auto target = args.empty() ? std::vector<std::string> { "-o" }
                                   : std::vector<std::string> { "-o", args[0], args[1] };
        (void)qf::test::wait_until(
            [&] { return xclip(target).out == input; }, qf::test::WAIT_CAP, std::chrono::milliseconds(50));
    }

    // Handed to qfd-ipc and to each xclip, which keeps them all off the user's own display.
    std::string m_display;
    std::optional<qf::process::Child> m_xvfb;
    std::optional<qf::process::Child> m_ipc;
};

} // namespace

TEST_F(ClipboardDesktop, OtherProgramsReadOurFilesAndWeReadTheirs)
{
    file("a b.txt");
    // The leading blank is cut from the path and the entry of blanks alone is dropped.
    EXPECT_EQ(
        ask("file_ops_clipboard_set", { { "paths", { " " + at("a b.txt"), "  " } }, { "mode", "cut" } }),
        (Json { { "ok", nullptr } }));
    EXPECT_EQ(xclip({ "-o", "-t", "x-special/gnome-copied-files" }).out, "cut\n" + file_uri(at("a b.txt")));
    EXPECT_EQ(xclip({ "-o", "-t", "text/uri-list" }).out, file_uri(at("a b.txt")) + "\r\n");
    // KDE programs tell a cut by their own marker beside the uri-list.
    EXPECT_EQ(xclip({ "-o", "-t", "application/x-kde-cutselection" }).out, "1");
    EXPECT_EQ(
        ask("file_ops_clipboard_get")["ok"], (Json { { "paths", { at("a b.txt") } }, { "mode", "cut" } }));
    // "CUT" is not "cut", so this is a copy, and it replaces the cut set before.
    EXPECT_EQ(
        ask("file_ops_clipboard_set", { { "paths", { at("a b.txt") } }, { "mode", "CUT" } })["ok"], nullptr);
    EXPECT_TRUE(xclip({ "-o", "-t", "x-special/gnome-copied-files" }).out.starts_with("copy\n"));
    EXPECT_NE(xclip({ "-o", "-t", "application/x-kde-cutselection" }).status.code, 0); // a copy has none

    // Another file manager's copy, including a path that does not exist: returned as it is.
    auto theirs = "copy\n" + file_uri(at("a b.txt")) + "\n" + file_uri(at("missing"));
    // xclip now owns the selection, so the next get has to fetch the list from another process.
    xclip_in({ "-t", "x-special/gnome-copied-files" }, theirs);
    EXPECT_EQ(ask("file_ops_clipboard_get")["ok"],
        (Json { { "paths", { at("a b.txt"), at("missing") } }, { "mode", "copy" } }));
    // Text without files: no list and no mode.
    xclip_in({}, "just text");
    EXPECT_EQ(
        ask("file_ops_clipboard_get")["ok"], (Json { { "paths", Json::array() }, { "mode", nullptr } }));

    // Puts files on the clipboard first, so that the blank list below has something to empty.
    EXPECT_EQ(
        ask("file_ops_clipboard_set", { { "paths", { at("a b.txt") } }, { "mode", "copy" } })["ok"], nullptr);
    EXPECT_EQ(ask("file_ops_clipboard_set", { { "paths", { " ", "" } }, { "mode", "copy" } })["ok"], nullptr);
    EXPECT_NE(xclip({ "-o", "-t", "x-special/gnome-copied-files" }).status.code, 0); // emptied
    // Clearing a clipboard that is already empty succeeds as well.
    EXPECT_EQ(ask("file_ops_clipboard_clear")["ok"], nullptr);
}

TEST(ClipboardHeadless, WithoutADisplayThereIsNoClipboard)
{
    qf::process::SpawnOptions options;
    options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), "--lines" };
    options.env_unset = { "DISPLAY", "WAYLAND_DISPLAY" };
    qf::process::RunOptions run;
    run.timeout = std::chrono::seconds(30);
    // All requests are sent at once, and the replies must come in the same order. Only set reports
    // an error; get answers with an empty list and clear succeeds.
    run.input = "{\"cmd\":\"file_ops_clipboard_set\",\"args\":{\"paths\":[\"/x\"],\"mode\":\"copy\"}}\n"
                "{\"cmd\":\"file_ops_clipboard_get\"}\n"
                "{\"cmd\":\"file_ops_clipboard_clear\"}\n";
    auto out = qf::process::run(options, run);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out,
        "{\"err\":\"Shell clipboard is only available on Windows\"}\n"
        "{\"ok\":{\"paths\":[],\"mode\":null}}\n"
        "{\"ok\":null}\n");
}
