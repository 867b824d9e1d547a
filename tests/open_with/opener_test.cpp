/*
 * Tests handing files, folders, links and the trash to the desktop's opener programs, and showing
 * an item in the file manager over D-Bus. An opener exists only when the test puts a script for it
 * on the private PATH, so each test decides whether gio, xdg-open, both or neither can be found.
 * Results are checked from both sides: the returned success or error text, and the arguments the
 * script recorded.
 */
#include "common/json_full.h"
#include "common/text.h"
#include "fake_programs.h"
#include "open_with/opener.h"
#include "platform/platform_adapter.h"
#include "session_bus.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qf::open_with {

namespace {

namespace fs = std::filesystem;

class OpenerTest : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        fakes.emplace(root());
    }
    void TearDown() override { fakes.reset(); }
    std::optional<test::FakePrograms> fakes;
};

} // namespace

TEST_F(OpenerTest, FilesAndFoldersReachTheOpenerWholeAsOneArgument)
{
    fakes->add("xdg-open");
    // Blanks, quotes, &, $HOME and a newline would each be changed or split by a shell, so an
    // exact match shows that none was involved.
    auto awkward = root() / "a & b $HOME \"q\" 'x'\nline.txt";
    test::write_text(awkward, "x");
    // Only the outer blanks and the final newline are trimmed. The newline inside the name has to
    // survive.
    auto result = open_with_default_handler("  " + awkward.string() + "\n");
    EXPECT_TRUE(result.success);
    EXPECT_EQ(write_open_result(result).dump(), R"({"success":true,"error":null})");
    auto recorded = fakes->wait_for("xdg-open");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, std::vector<std::string> { awkward.string() });

    // Link targets are handed over unchanged, "/" included.
    fs::remove(root() / "fake-records" / "xdg-open.done");
    std::string magnet = "magnet:?xt=urn:btih:abc&dn=a/b&tr=udp://t:1/announce";
    EXPECT_TRUE(shell_open_file(magnet).success);
    recorded = fakes->wait_for("xdg-open");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, std::vector<std::string> { magnet });
}

TEST_F(OpenerTest, FallsBackToGioAndReportsWhenNothingCanOpen)
{
    // The name starts with a dash, but the opener is given the full path, so it cannot be mistaken
    // for an option.
    auto folder = root() / "-folder";
    fs::create_directories(folder);
    fakes->add("gio");
    EXPECT_TRUE(open_with_default_handler(folder.string()).success);
    auto recorded = fakes->wait_for("gio");
    ASSERT_TRUE(recorded);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(recorded->argv, (std::vector<std::string> { "open", folder.string() }));

    // Now neither opener can be found, since xdg-open was not added yet. The message says "folder"
    // here and "path" for the file below.
    fs::remove(fakes->bin() / "gio");
    auto failed = open_with_default_handler(folder.string());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.error->rfind("Failed to open folder: ", 0), 0u);
    // This opener is found but cannot be started, which must be reported just like having none.
    fakes->add_broken("xdg-open");
    auto file = root() / "f.txt";
    test::write_text(file, "x");
    failed = open_with_default_handler(file.string());
    EXPECT_EQ(failed.error->rfind("Failed to open path: ", 0), 0u) << *failed.error;
}

// gio says when nothing takes the item or its application cannot start: that is the answer, not success.
TEST_F(OpenerTest, AnOpenerThatFailsIsReported)
{
    auto file = root() / "f.odd";
    test::write_text(file, "x");
    // Written by hand because add() makes scripts that succeed. The script gets "open" as $1 and
    // the path as $2, and its error output is expected to become the reported reason.
    test::write_text(fakes->bin() / "gio",
        "#!/bin/sh\necho \"gio: file://$2: No application is registered as handling this file\" >&2\nexit "
        "2\n");
    fs::permissions(fakes->bin() / "gio", fs::perms(0755));
    // A working second opener is at hand, so its missing record proves that gio's refusal of a
    // file is final and not a cue to try the next one.
    fakes->add("xdg-open");
    auto failed = open_with_default_handler(file.string());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.error,
        "Failed to open path: gio: file://" + file.string()
            + ": No application is registered as handling this file");
    EXPECT_FALSE(fakes->ran("xdg-open"));
}

TEST_F(OpenerTest, CheckedPathsAndTheTrash)
{
    struct Case {
        std::string path;
        std::string error;
    };
    auto missing = (root() / "missing").string();
    for (auto const& c :
        { Case { " \t\n", "Path is empty" }, Case { missing, "Path not found: " + missing } }) {
        EXPECT_EQ(open_with_default_handler(c.path).error, c.error);
        // No dialog is passed, yet the error is about the path, so the path is checked before the
        // dialog is needed.
        EXPECT_EQ(open_native_open_with_dialog(c.path, nullptr).error, c.error);
    }

    fakes->add("gio");
    EXPECT_TRUE(open_recycle_bin_system().success);
    auto recorded = fakes->wait_for("gio");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, (std::vector<std::string> { "open", "trash:///" }));
    fs::remove(fakes->bin() / "gio");
    EXPECT_EQ(open_recycle_bin_system().error->rfind("Failed to open Recycle Bin: ", 0), 0u);

    // An opener that finds no handler for the location fails, and so does the whole call.
    for (auto const* name : { "gio", "xdg-open" }) {
        // Both openers fail here and $0 puts the script's own path in the message. The expected
        // text names xdg-open, so for the trash a failing gio does lead on to the next opener, and
        // the last one's words are reported.
        test::write_text(
            fakes->bin() / name, "#!/bin/sh\necho \"$0: trash:///: Operation not supported\" >&2\nexit 2\n");
        fs::permissions(fakes->bin() / name, fs::perms(0755));
    }
    auto none = open_recycle_bin_system();
    EXPECT_FALSE(none.success);
    ASSERT_TRUE(none.error);
    EXPECT_EQ(*none.error,
        "Failed to open Recycle Bin: " + (fakes->bin() / "xdg-open").string()
            + ": trash:///: Operation not supported");
}

TEST_F(OpenerTest, OpenWithDialogNeedsAWindowAndFoldersOpenInstead)
{
    auto file = root() / "doc.odt";
    test::write_text(file, "x");
    auto result = open_native_open_with_dialog(file.string(), nullptr);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error->rfind("Failed to open Open With dialog: ", 0), 0u);

    std::string shown;
    // Keeps the path it was called with and returns nothing, which the caller takes as success.
    OpenWithDialogPresenter dialog = [&](std::string const& path) -> std::optional<std::string> {
        shown = path;
        return std::nullopt;
    };
    EXPECT_TRUE(open_native_open_with_dialog(" " + file.string(), dialog).success);
    EXPECT_EQ(shown, file.string());

    fakes->add("xdg-open");
    // Cleared so that a string still empty afterwards shows the dialog was skipped for a folder.
    shown.clear();
    EXPECT_TRUE(open_native_open_with_dialog(root().string(), dialog).success);
    EXPECT_TRUE(shown.empty());
    auto recorded = fakes->wait_for("xdg-open");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, std::vector<std::string> { root().string() });
}

// Reveal: the desktop's file manager shows the item selected (its D-Bus interface); without one on the
// session bus, the item's folder opens with the default handler.
TEST_F(OpenerTest, RevealShowsTheItemInTheDesktopsFileManager)
{
    // The bus daemon from the system, the openers from the fakes only.
    std::string fakes_only = std::getenv("PATH");
    ::setenv("PATH", (fakes_only + ":/usr/bin:/bin").c_str(), 1);
    // PATH is wider for this one call only. With the system folders left in it, the later fallback
    // could start the machine's real gio instead of the fake.
    auto bus = test::PrivateSessionBus::start(root() / "run" / "reveal-bus");
    ::setenv("PATH", fakes_only.c_str(), 1);
    if (!bus && !process::find_program("dbus-daemon"))
        GTEST_SKIP() << bus.error().message;
    ASSERT_TRUE(bus) << bus.error().message;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    // In a URI, # would start a fragment and ? a query, so the name reaches the file manager whole
    // only if both are escaped.
    auto file = root() / "notes" / "a b#?.md";
    test::write_text(file, "x");
    fakes->add("gio");

    auto record = root() / "file-manager-calls.txt";
    {
        // The service lives only as long as this block. Leaving it takes the file manager off the
        // bus, which sets up the fallback tested next.
        auto service = bus->start_service(record, { "org.freedesktop.FileManager1" });
        ASSERT_TRUE(service) << service.error().message;
        auto shown = reveal_in_file_manager(platform::platform_adapter(), { file.string() });
        EXPECT_TRUE(shown.success) << shown.error.value_or("");
        EXPECT_EQ(test::read_text(record), "ShowItems " + file_uri(file.string()) + " []\n");
        EXPECT_FALSE(fakes->ran("gio"));
    }
    // No file manager on the bus: the folder opens instead.
    auto opened = reveal_in_file_manager(platform::platform_adapter(), { file.string() });
    EXPECT_TRUE(opened.success) << opened.error.value_or("");
    auto recorded = fakes->wait_for("gio");
    ASSERT_TRUE(recorded);
    // The fallback opens the folder that holds the file, since gio would open the file itself if
    // given its path.
    EXPECT_EQ(recorded->argv, (std::vector<std::string> { "open", file.parent_path().string() }));

    auto missing = (root() / "gone.md").string();
    EXPECT_EQ(reveal_in_file_manager(platform::platform_adapter(), { missing }).error,
        "Path not found: " + missing);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace qf::open_with
