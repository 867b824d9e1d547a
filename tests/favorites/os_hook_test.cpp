/*
 * Checks the switch that installs and removes file-manager integration files, the quoting that
 * carries a program path through them, and the generated script when it is really run. The first
 * test works through the commands as one scenario, each step relying on the files the previous one
 * left. The others call the generating functions directly, so unusual program paths can be tried
 * without switching anything on.
 */
#include "command_call.h"
#include "common/process.h"
#include "favorites/os_hook.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;
using qf::test::call_text;
namespace fs = std::filesystem;

class FavoritesVerb : public qf::test::IsolatedTest {
protected:
    fs::path data() const { return root() / "data"; }
    // Tests index into this list, so its order counts: 0 is the script, 1 the KDE service menu, 2
    // the Nemo action.
    std::vector<fs::path> files() const
    {
        return { data() / "nautilus/scripts/Add to QFD favorites",
            data() / "kio/servicemenus/com.quenfold.app.add-favorite.desktop",
            data() / "nemo/actions/com.quenfold.app.add-favorite.nemo_action" };
    }
};

// The answers are compared as whole strings, so a change of wording, key order or spacing fails
// the test.
std::string const ON
    = R"({"registered":true,"note":"HKCU shell verb registered for files (*) and folders (Directory)."})";
std::string const OFF
    = R"({"registered":false,"note":"Shell verb not registered. Call favorites_os_hook_set_enabled(true)."})";

TEST_F(FavoritesVerb, SwitchingOnAndOffCreatesAndRemovesTheIntegrationFiles)
{
    EXPECT_EQ(call_text("favorites_os_hook_status"), OFF);
    // Switching off with nothing installed is not an error.
    EXPECT_EQ(call_text("favorites_os_hook_set_enabled", Json { { "enabled", false } }), OFF);
    EXPECT_EQ(call_text("favorites_os_hook_set_enabled", Json { { "enabled", true } }), ON);
    auto exe = (qf::test::build_bin_dir() / "quenfold").string();
    auto paths = files();
    for (auto const& path : paths)
        EXPECT_NE(qf::test::read_text(path).find(exe), std::string::npos) << path;
    EXPECT_EQ(qf::test::read_text(paths[1]),
        "[Desktop Entry]\nType=Service\nMimeType=all/all;\nActions=quenfoldAddFavorite;\n"
        "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n\n[Desktop Action quenfoldAddFavorite]\n"
        "Name=Add to QFD favorites\nExec=\""
            + exe + "\" --qfd-add-favorite %f\n");
    EXPECT_EQ(qf::test::read_text(paths[2]),
        "[Nemo Action]\nName=Add to QFD favorites\nExec=\"" + exe
            + "\" --qfd-add-favorite %F\nSelection=s\nExtensions=any;\n");
    // Nautilus offers only executable scripts, so the bit matters as much as the content.
    EXPECT_NE(fs::status(paths[0]).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE(fs::status(paths[1]).permissions() & fs::perms::owner_exec, fs::perms::none);

    // Switching on again rewrites; a hand-removed file leaves the others registered.
    EXPECT_EQ(call_text("favorites_os_hook_set_enabled", Json { { "enabled", true } }), ON);
    // With one of three files gone the status is still on, and switching off must cope with the
    // file that is already absent.
    fs::remove(paths[0]);
    EXPECT_EQ(call_text("favorites_os_hook_status"), ON);
    EXPECT_EQ(call_text("favorites_os_hook_set_enabled", Json { { "enabled", false } }), OFF);
    for (auto const& path : paths)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_EQ(call_text("favorites_os_hook_set_enabled"),
        "ERR: invalid args `enabled` for command `favorites_os_hook_set_enabled`: command "
        "favorites_os_hook_set_enabled missing required key enabled");
}

TEST(FavoritesVerbQuoting, KeepsAwkwardProgramPathsWhole)
{
    EXPECT_EQ(qf::favorites::desktop_exec_quote("/opt/My Apps/quenfold"), "\"/opt/My Apps/quenfold\"");
    // Two layers of escaping: quoting puts a backslash before ", $, ` and \, then each backslash
    // is doubled for the desktop file. So " becomes \\" and a single backslash becomes four. A
    // percent sign is doubled, as it would otherwise start a field code.
    EXPECT_EQ(qf::favorites::desktop_exec_quote("/a\"b$c`d\\e%f"), "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"");
    // A single quote cannot stand inside single quotes, so the string is closed, \' is added and
    // the string is opened again.
    EXPECT_EQ(qf::favorites::shell_quote("/opt/it's here"), "'/opt/it'\\''s here'");
    // A line break would cut the Exec line in two, so such a path is refused instead of quoted.
    auto refused = qf::favorites::integration_files("/data", "/opt/new\nline/quenfold");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Failed to resolve exe: "));
}

// The script runs the program once per selected item with an absolute path, whatever the names hold.
TEST_F(FavoritesVerb, ScriptHandsEachSelectedItemOver)
{
    // If the script let the shell expand $HOME or split at the blank, the program would not be
    // found and the log would stay unwritten.
    auto bin = root() / "My Apps $HOME";
    auto log = root() / "calls.log";
    // Logs one line per call, so the number of lines shows how often the program was run.
    qf::test::write_text(
        bin / "quenfold", "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> \"$QF_CALL_LOG\"\n");
    fs::permissions(bin / "quenfold", fs::perms::owner_all);
    auto made = qf::favorites::integration_files(data(), bin / "quenfold");
    ASSERT_TRUE(made);
    auto script = root() / "script";
    qf::test::write_text(script, made->at(0).content);
    auto folder = root() / "here";
    fs::create_directories(folder);

    qf::process::SpawnOptions options;
    // One relative name with both kinds of quote and one absolute path: the first must be joined
    // to the working directory, the second passed on unchanged.
    options.argv = { "/bin/sh", script.string(), "it's a \"file\"", "/abs/dir" };
    options.cwd = folder;
    options.env_set = { { "QF_CALL_LOG", log.string() } };
    auto out = qf::process::run(options);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status.code, 0) << out->err;
    EXPECT_EQ(qf::test::read_text(log),
        "--qfd-add-favorite|" + folder.string() + "/it's a \"file\"\n--qfd-add-favorite|/abs/dir\n");
}

} // namespace
