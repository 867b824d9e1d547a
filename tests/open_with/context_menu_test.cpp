/*
 * Tests the context menu back end at three levels: the item filter as a plain function, the shell
 * commands through a freshly started qfd-ipc process, and the popup logic in this process with a
 * lambda in the presenter's place. The fixture writes desktop entries and a mimeapps.list, so what
 * is offered for a file follows from what the test wrote. Launches are confirmed by the records
 * the fake programs leave. Those records outlast a launch, so a test that expects the same program
 * a second time first removes its .done marker.
 */
#include "common/json_full.h"
#include "common/process.h"
#include "fake_programs.h"
#include "open_with/context_menu.h"
#include "open_with/opener.h"
#include "platform/platform_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qf::open_with {

namespace {

namespace fs = std::filesystem;

// Children stay nullopt here, which tells a plain command from a submenu whose list happens to be
// empty.
ContextMenuItem command(std::uint32_t id, std::string name, std::optional<std::string> verb)
{
    return { id, std::move(name), std::move(verb), std::nullopt };
}

// Submenus carry id 0 and no verb, like the "Open With" entry the host answers with further down.
ContextMenuItem submenu(std::string name, std::vector<ContextMenuItem> children)
{
    return { 0, std::move(name), std::nullopt, std::move(children) };
}

} // namespace

TEST(ContextMenuFilterTest, LeavesOutPinsClipboardCommandsAndEmptySubmenus)
{
    // Nine items go in and four come out. "DeLeTe" shows that verbs are compared without regard to
    // case. "Send to" loses both children, Cut by its verb and Unpin by its name alone as it has
    // no verb, and then goes itself because nothing is left in it. "Empty" goes for the same
    // reason.
    auto kept = filter_context_menu_items({
        command(1, "&&Tools", std::string("tools")),
        command(2, "Pin to &Quick access", std::string("pin")),
        command(3, "Remove", std::string("DeLeTe")),
        command(4, "Copy here", std::string("copy")),
        command(5, "&Open", std::string("open")),
        command(6, "No verb", std::string("")),
        submenu("Send to",
            { command(7, "Cut", std::string("cut")), command(8, "Unpin from Quick access", std::nullopt) }),
        submenu("Empty", {}),
        submenu("Open &with", { command(9, "Editor", std::string("editor.desktop")) }),
    });
    ASSERT_EQ(kept.size(), 4u);
    // Ampersands that mark accelerator keys are stripped from the names that are kept, so
    // "&&Tools" loses both of them.
    EXPECT_EQ(kept[0].name, "Tools");
    EXPECT_EQ(kept[1].name, "Open");
    // This is item 6: an empty verb does not drop the item, but it comes out as no verb at all.
    EXPECT_EQ(kept[2].verb, std::nullopt);
    EXPECT_EQ(kept[3].name, "Open with");
    ASSERT_TRUE(kept[3].children);
    EXPECT_EQ(kept[3].children->at(0).id, 9u);
}

// The real MIME associations of a private data folder, through qfd-ipc in a fresh process.
class ContextMenuHostTest : public test::IsolatedTest {
protected:
    // Nothing in this function sets XDG_DATA_HOME or XDG_CONFIG_HOME, and both are turned into
    // paths without a null check, so they must be set once the base class has run.
    void SetUp() override
    {
        IsolatedTest::SetUp();
        // The constructor saves XDG_DATA_DIRS and points it at an empty folder. The override below
        // must therefore come after it: it adds /usr/share again, where the shared MIME database
        // normally lives. The destructor restores the saved value, so the override ends with the
        // test.
        fakes.emplace(root());
        auto editor = fakes->add("fake-editor");
        ::setenv("XDG_DATA_DIRS", ((root() / "no-data").string() + ":/usr/share").c_str(), 1);
        fs::path data = std::getenv("XDG_DATA_HOME");
        fs::path config = std::getenv("XDG_CONFIG_HOME");
        // The file name is the application's desktop id. The same string ties it to mimeapps.list
        // below and comes back as the item's verb in the menu.
        test::write_text(data / "applications" / "qf-fake-editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=" + editor.string()
                + " %f\nMimeType=text/plain;\n");
        // The default application for CSV files cannot start: its program's interpreter is missing.
        auto viewer = root() / "broken-viewer";
        test::write_text(viewer, "#!/nonexistent/interpreter\n");
        // With the execute bit set, the start gets as far as the missing interpreter instead of
        // being refused as a file that is not a program.
        fs::permissions(viewer, fs::perms::owner_all);
        test::write_text(data / "applications" / "qf-broken-viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Broken Viewer\nExec=" + viewer.string()
                + " %f\nMimeType=text/csv;\n");
        test::write_text(config / "mimeapps.list",
            "[Default Applications]\ntext/plain=qf-fake-editor.desktop\ntext/csv=qf-broken-viewer.desktop\n\n"
            "[Added Associations]\ntext/plain=qf-fake-editor.desktop;\ntext/csv=qf-broken-viewer.desktop;\n");
        // A shell would split this name at its spaces, end the command at & and expand $x. The
        // argv comparisons hold only if the path travels as one untouched argument.
        notes = root() / "my notes & $x.txt";
        test::write_text(notes, "hello");
    }
    // Runs the FakePrograms destructor here, which puts PATH and XDG_DATA_DIRS back.
    void TearDown() override { fakes.reset(); }
    // Runs one command in its own process, with the arguments as JSON text on the command line,
    // and parses what it prints. The process is expected to exit with success even when the reply
    // says "success": false, since the failure tests come through here too. If it cannot run or
    // prints no valid JSON, a null Json is returned and the caller's comparisons fail.
    Json call(std::string const& name, Json const& args)
    {
        process::SpawnOptions options;
        options.argv = { (test::build_bin_dir() / "qfd-ipc").string(), name, args.dump() };
        process::RunOptions limits;
        limits.timeout = std::chrono::seconds(60);
        auto out = process::run(options, limits);
        EXPECT_TRUE(out && out->status.success()) << (out ? out->err : out.error().message);
        auto parsed = out ? parse_json(out->out) : std::nullopt;
        return parsed ? *parsed : Json();
    }
    std::optional<test::FakePrograms> fakes;
    fs::path notes;
};

TEST_F(ContextMenuHostTest, ListsTheAssociatedApplicationsAndRunsOneById)
{
    auto listed = call("shell_get_context_menu", { { "path", notes.string() } });
    ASSERT_EQ(listed["success"], true) << listed.dump();
    auto const& items = listed["items"];
    // An ASSERT, because items 0 and 1 are indexed next. Only a minimum is required, so further
    // items do not break the test.
    ASSERT_GE(items.size(), 2u) << listed.dump();
    EXPECT_EQ(items[0]["name"], "Open");
    EXPECT_EQ(items[0]["verb"], "open");
    EXPECT_EQ(items[0]["children"], nullptr);
    EXPECT_EQ(items[1]["name"], "Open With");
    EXPECT_EQ(items[1]["id"], 0);
    EXPECT_EQ(items[1]["children"][0]["name"], "Fake Editor");
    EXPECT_EQ(items[1]["children"][0]["verb"], "qf-fake-editor.desktop");

    auto invoked = call(
        "shell_invoke_context_menu_item", { { "path", notes.string() }, { "commandId", items[0]["id"] } });
    // Comparing the whole text also fixes the order of the keys and that error is written as null
    // rather than left out.
    EXPECT_EQ(invoked.dump(), R"({"success":true,"error":null})");
    auto recorded = fakes->wait_for("fake-editor");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, std::vector<std::string> { notes.string() });

    // wait_for looks for this marker only. If it stayed, the second wait would return at once with
    // the first launch's record.
    fs::remove(root() / "fake-records" / "fake-editor.done");
    // Id 0 names no command, so the verb picks the application here. The same call without a verb
    // is refused in the next test.
    invoked = call("shell_invoke_context_menu_item",
        { { "path", notes.string() }, { "commandId", 0 }, { "commandVerb", "qf-fake-editor.desktop" } });
    EXPECT_EQ(invoked["success"], true) << invoked.dump();
    EXPECT_TRUE(fakes->wait_for("fake-editor"));
}

TEST_F(ContextMenuHostTest, FailuresAreAnsweredInTheReply)
{
    auto missing = (root() / "missing.txt").string();
    EXPECT_EQ(call("shell_get_context_menu", { { "path", missing } }).dump(),
        R"({"success":false,"items":[],"error":"Path not found: )" + missing + R"("})");
    // An empty path is reported like a missing one, with nothing after the colon. The menu never
    // gets as far as being shown, so the reply is a failure and not a cancellation.
    EXPECT_EQ(call("shell_show_context_menu", { { "path", "" }, { "x", -5 }, { "y", 10 } }).dump(),
        R"({"success":false,"cancelled":false,"error":"Path not found: "})");
    // The expected text is split because its end contains a parenthesis followed by a quote, which
    // would close the raw string too early.
    EXPECT_EQ(
        call("shell_invoke_context_menu_item", { { "path", notes.string() }, { "commandId", 0 } }).dump(),
        std::string(R"({"success":false,"error":"InvokeCommand failed: Invalid command id )")
            + "(0x80070057)\"}");
    // Without the desktop program's window the popup cannot be shown.
    auto shown = call("shell_show_context_menu", { { "path", notes.string() }, { "x", -5 }, { "y", 10 } });
    EXPECT_EQ(shown["success"], false);
    EXPECT_EQ(shown["cancelled"], false);
    // rfind with position 0 only matches at the start, so this checks the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(shown["error"].get<std::string>().rfind("Failed to create popup menu: ", 0), 0u);
}

TEST_F(ContextMenuHostTest, ThePresenterChoosesOrDismisses)
{
    std::vector<ContextMenuItem> offered;
    std::uint32_t answer = 0;
    // The lambda holds references to offered and answer, so changing answer between calls changes
    // what the "user" picks. It copies the items, which lets the test look at them after the call.
    ContextMenuPresenter presenter
        = [&](std::vector<ContextMenuItem> const& items, std::int32_t x, std::int32_t) {
              offered = items;
              EXPECT_EQ(x, -5);
              return PopupChoice { answer, std::nullopt };
          };
    // Answer is still 0 here, which means nothing was chosen. Dismissing the popup counts as
    // success with cancelled set, not as an error.
    auto dismissed = shell_show_context_menu(platform::platform_adapter(), presenter, notes.string(), -5, 7);
    EXPECT_TRUE(dismissed.success);
    EXPECT_TRUE(dismissed.cancelled);
    ASSERT_FALSE(offered.empty());
    // The id comes from the first menu but is used in the second, so the same item has to get the
    // same id each time the menu is built for this file.
    answer = offered[0].id;
    auto chosen = shell_show_context_menu(platform::platform_adapter(), presenter, notes.string(), -5, 7);
    EXPECT_TRUE(chosen.success);
    EXPECT_FALSE(chosen.cancelled);
    EXPECT_TRUE(fakes->wait_for("fake-editor"));

    // A type no application takes gets no popup, and the reply says why.
    auto blob = root() / "data.qfblob";
    // Control bytes and 0xff keep the content from passing as plain text, for which Fake Editor
    // would be offered.
    qf::test::write_text(blob, std::string("\x01\x02\x03\xff", 4));
    // The list still holds the items of the previous popup. Only after clearing it does an empty
    // list prove that the presenter was not called.
    offered.clear();
    auto nothing = shell_show_context_menu(platform::platform_adapter(), presenter, blob.string(), -5, 7);
    EXPECT_FALSE(nothing.success);
    EXPECT_FALSE(nothing.cancelled);
    EXPECT_EQ(nothing.error, "No applications are registered for this item");
    EXPECT_TRUE(offered.empty());

    // Opening it with the default program says so too, instead of handing it to an opener that fails
    // unseen.
    auto opened = open_path_default(platform::platform_adapter(), "  " + blob.string());
    // The path was given with leading blanks, yet the complaint is about the file's type, so they
    // were trimmed before the lookup.
    EXPECT_FALSE(opened.success);
    EXPECT_EQ(opened.error, "Failed to open path: no application is registered for this type of file");

    // The default application is started directly: on the file when it can start, and a program that
    // cannot start is reported rather than lost in a detached opener.
    fs::remove(root() / "fake-records" / "fake-editor.done");
    auto started = open_path_default(platform::platform_adapter(), notes.string());
    EXPECT_TRUE(started.success) << started.error.value_or("");
    auto recorded = fakes->wait_for("fake-editor");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, std::vector<std::string> { notes.string() });
    auto table = root() / "table.csv";
    qf::test::write_text(table, "a,b\n1,2\n");
    auto broken = open_path_default(platform::platform_adapter(), table.string());
    EXPECT_FALSE(broken.success);
    auto why = broken.error.value_or("");
    // The message must name the program that failed as well as carry the usual prefix, so that the
    // user can tell which application is broken.
    EXPECT_EQ(why.rfind("Failed to open path: ", 0), 0u) << why;
    EXPECT_NE(why.find("broken-viewer"), std::string::npos) << why;
}

// An application whose entry is kept out of menus (NoDisplay) but that the MIME associations name for a
// type opens it, is offered for it and is the context menu's "Open", as the desktop's own opener does.
TEST_F(ContextMenuHostTest, AHiddenDefaultApplicationOpensItsType)
{
    auto viewer = fakes->add("hidden-viewer");
    fs::path data = std::getenv("XDG_DATA_HOME");
    fs::path config = std::getenv("XDG_CONFIG_HOME");
    test::write_text(data / "applications" / "qf-hidden-viewer.desktop",
        "[Desktop Entry]\nType=Application\nName=Hidden Viewer\nNoDisplay=true\nExec=" + viewer.string()
            + " %f\nMimeType=text/markdown;\n");
    // Replaces the list from SetUp, so Markdown is the only type with a default application in
    // this test.
    test::write_text(
        config / "mimeapps.list", "[Default Applications]\ntext/markdown=qf-hidden-viewer.desktop\n");
    auto readme = root() / "read me.md";
    test::write_text(readme, "# title\n");

    // In a fresh process: the desktop's application registry is read once per process.
    auto opened = call("open_path_default", { { "path", readme.string() } });
    EXPECT_EQ(opened.dump(), R"({"success":true,"error":null})");
    auto recorded = fakes->wait_for("hidden-viewer");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->argv, std::vector<std::string> { readme.string() });

    auto listed = call("shell_get_context_menu", { { "path", readme.string() } });
    ASSERT_EQ(listed["success"], true) << listed.dump();
    ASSERT_GE(listed["items"].size(), 2u) << listed.dump();
    EXPECT_EQ(listed["items"][0]["name"], "Open");
    // NoDisplay does not keep the application out of the submenu once an association names it.
    EXPECT_EQ(listed["items"][1]["children"][0]["name"], "Hidden Viewer");
    EXPECT_EQ(listed["items"][1]["children"][0]["verb"], "qf-hidden-viewer.desktop");
}

} // namespace qf::open_with
