/*
 * Tests copying a vault secret to a real X clipboard, and the failure when there is no display.
 * The fixture starts Xvfb, learns its display number, then starts a qfd-ipc process on that
 * display whose environment points to the fake service. Commands go to that process as JSON lines,
 * and xclip reads the clipboard back as a separate client. The headless test instead runs qfd-ipc
 * once per command and reads the error from stderr.
 */
#include "common/json_full.h"
#include "common/process.h"
#include "fake_service.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

namespace qf::knowledge_service {

namespace {

std::string const ENTRY = "[REDACTED:prod_db:0123abcd]";

// Reads one line from fd, waiting at most a minute (the first clipboard call starts GTK).
std::string read_line(int fd)
{
    // Stops at a newline, a timeout, end of file or an error. Anything after the first newline is
    // discarded, so this suits a peer that writes one line and then waits.
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 60000) <= 0)
            break;
        char buffer[4096];
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    // Without a newline, find returns npos and substr keeps whatever arrived, possibly nothing;
    // SetUp treats an empty result as a failed start.
    return text.substr(0, text.find('\n'));
}

// A private X server, the fake service, and one long-running qfd-ipc on that display.
class VaultCopyOnDisplay : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        // Skipping here also skips the test body, but TearDown still runs and then resets two
        // empty optionals.
        if (!process::find_program("Xvfb") || !process::find_program("xclip"))
            GTEST_SKIP() << "Xvfb or xclip missing";
        process::SpawnOptions options;
        // With -displayfd the server picks a free display number itself and writes it to the given
        // descriptor, here stdout, so parallel runs do not compete for a fixed number.
        options.argv = { "Xvfb", "-displayfd", "1", "-nolisten", "tcp" };
        options.out = process::Stdio::Pipe;
        auto child = process::Child::spawn(options);
        ASSERT_TRUE(child);
        // Blocks until the server has announced its number, so qfd-ipc is not started before there
        // is a display to connect to.
        auto number = read_line(child->stdout_pipe().get());
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        m_display = ":" + number;
        m_xvfb.emplace(std::move(*child));
        process::SpawnOptions ipc;
        ipc.argv = { (test::build_bin_dir() / "qfd-ipc").string(), "--lines" };
        ipc.env_set = { { "DISPLAY", m_display }, { "ASAN_OPTIONS", "detect_leaks=0" },
            { "QFD_KNOWLEDGE_SERVICE_URL", m_service.base_url() } };
        // An inherited WAYLAND_DISPLAY could send GTK to the desktop session instead of this X
        // server, and an inherited token would alter the requests.
        ipc.env_unset = { "WAYLAND_DISPLAY", "QFD_KNOWLEDGE_SERVICE_TOKEN" };
        ipc.in = process::Stdio::Pipe;
        ipc.out = process::Stdio::Pipe;
        auto driver = process::Child::spawn(ipc);
        ASSERT_TRUE(driver);
        m_ipc.emplace(std::move(*driver));
    }
    void TearDown() override
    {
        // The client goes before the display server, so it does not lose its display while
        // running.
        m_ipc.reset();
        m_xvfb.reset();
    }
    // Sends one request line and waits for its answer line. Requests must not overlap, since
    // read_line drops any text behind the first answer.
    Json ask(std::string const& command, Json const& args)
    {
        auto line = dump_compact(Json { { "cmd", command }, { "args", args } }) + "\n";
        EXPECT_EQ(
            ::write(m_ipc->stdin_pipe().get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
        auto parsed = parse_json(read_line(m_ipc->stdout_pipe().get()));
        EXPECT_TRUE(parsed);
        return parsed ? *parsed : Json();
    }
    // X keeps no copy of a selection: the owning process hands it over on request. qfd-ipc must
    // therefore still be running when xclip asks, and the time limit ends the wait if no owner
    // answers.
    std::string clipboard_text()
    {
        process::SpawnOptions options;
        options.argv = { "xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING" };
        options.env_set = { { "DISPLAY", m_display } };
        process::RunOptions run;
        run.timeout = std::chrono::seconds(10);
        auto out = process::run(options, run);
        EXPECT_TRUE(out);
        return out ? out->out : std::string();
    }

    test::FakeKnowledgeService m_service;
    std::string m_display;
    std::optional<process::Child> m_xvfb;
    std::optional<process::Child> m_ipc;
};

} // namespace

// Copying is refused until the vault is unlocked in the same session. The answer shows only the
// masked form, and the clipboard holds the exact bytes, including the space and the three-byte
// euro sign.
TEST_F(VaultCopyOnDisplay, TheCopiedSecretIsOnTheClipboardAndNotInTheAnswer)
{
    std::string secret = "pa ss\xE2\x82\xAC-word";
    m_service.play_vault(ENTRY, secret);
    auto locked = ask("knowledge_service_copy", { { "entry", ENTRY } });
    EXPECT_EQ(locked["err"]["code"], "unlock_required") << dump_compact(locked);
    EXPECT_EQ(
        ask("knowledge_service_unlock", { { "ttl", 600 }, { "confirm", true } })["ok"]["window"]["active"],
        true);
    auto copied = ask("knowledge_service_copy", { { "entry", ENTRY } });
    EXPECT_EQ(dump_compact(copied),
        R"({"ok":{"name":"db","label":"prod_db","sensitivity":"high","masked":"s***","copied":true}})");
    EXPECT_EQ(clipboard_text(), secret); // no trailing NUL
}

TEST(VaultCopyHeadless, WithoutADisplayTheCopyFails)
{
    test::FakeKnowledgeService service;
    // The service reveals a value without any unlock, so the clipboard is the only step left to
    // fail.
    service.reply_json("/vault/reveal", R"({"name":"db","label":"prod_db","value":"v"})");
    process::SpawnOptions options;
    options.argv = { (test::build_bin_dir() / "qfd-ipc").string(), "knowledge_service_copy",
        dump_compact(Json { { "entry", ENTRY } }) };
    options.env_set = { { "QFD_KNOWLEDGE_SERVICE_URL", service.base_url() } };
    options.env_unset = { "DISPLAY", "WAYLAND_DISPLAY" };
    options.err = process::Stdio::Pipe;
    options.out = process::Stdio::Pipe;
    process::RunOptions run;
    run.timeout = std::chrono::seconds(30);
    auto out = process::run(options, run);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status.code, 1);
    auto error = parse_json(out->err);
    ASSERT_TRUE(error) << out->err;
    EXPECT_EQ((*error)["code"], "clipboard_failed");
    // Status 0 marks a failure on this side, not an HTTP reply.
    EXPECT_EQ((*error)["status"], 0);
}

} // namespace qf::knowledge_service
