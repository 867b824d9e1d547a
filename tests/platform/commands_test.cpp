/*
 * Checks the platform commands at two levels. Most tests start the qfd-ipc program with a command
 * name and compare the JSON it prints, so environment handling and output encoding are covered
 * too. The store marker is read by a direct call, and the home folder error is provoked in-process
 * through a command table with a fake host. Environment variables set in the test process reach
 * the child by inheritance, so each test that sets one removes it again after the run.
 */
#include "common/json_full.h"
#include "common/process.h"
#include "fake_host.h"
#include "ipc/command_table.h"
#include "platform/capabilities.h"
#include "platform/commands.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class PlatformCommands : public qf::test::IsolatedTest {
protected:
    // Runs the program to its end with both output streams captured. Names in unset are removed
    // from the child's environment only. If it cannot be started, the expectation fails and an
    // empty Output is returned, so the caller can go on without a null check.
    qf::process::Output qfd_ipc(std::vector<std::string> args, std::vector<std::string> unset = {})
    {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string() };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env_unset = std::move(unset);
        options.out = qf::process::Stdio::Pipe;
        options.err = qf::process::Stdio::Pipe;
        auto out = qf::process::run(options);
        EXPECT_TRUE(out);
        return out ? *out : qf::process::Output {};
    }
};

TEST_F(PlatformCommands, CapabilitiesAnswerEveryKeyInOrder)
{
    auto out = qfd_ipc({ "platform_capabilities" }, { "USERPROFILE" });
    ASSERT_EQ(out.status.code, 0) << out.err;
    auto json = qf::parse_json(out.out);
    ASSERT_TRUE(json && json->is_object());
    std::vector<std::string> keys;
    for (auto const& [key, value] : json->items())
        keys.push_back(key);
    // Comparing whole lists pins the order as well as the set: a key that is added, dropped or
    // moved fails here and has to be changed in this list too.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "os", "arch", "primaryModifier", "pathSeparator", "caseInsensitivePaths",
            "shellIcons", "systemThumbnails", "trashDelete", "trashListRestore", "shellClipboard",
            "nativeOpenWithDialog", "nativeContextMenu", "osShellVerb", "registryAutostart",
            "nativeAutostart", "storeBuild", "singleInstance", "globalSearch", "globalSearchEngine",
            "quickLookPreview", "peekPreview", "oleDragOut", "nativeDragOut", "webviewDragOut",
            "hiddenFileAttributes", "driveLetters", "volumeList", "systemTray", "webview2Required",
            "microphonePermissionPrecheck", "sidecarNativeArtifacts" }));
    auto const& c = *json;
    EXPECT_EQ(c["os"], "linux");
    EXPECT_FALSE(c["arch"].get<std::string>().empty());
    EXPECT_EQ(c["primaryModifier"], "ctrl");
    EXPECT_EQ(c["pathSeparator"], "/");
    // Keys such as trashDelete, shellClipboard and systemTray are in neither list below; for them
    // only the presence and place of the key are fixed.
    for (auto const* off : { "caseInsensitivePaths", "registryAutostart", "storeBuild", "quickLookPreview",
             "peekPreview", "oleDragOut", "webviewDragOut", "hiddenFileAttributes", "driveLetters",
             "webview2Required", "microphonePermissionPrecheck" })
        EXPECT_EQ(c[off], false) << off;
    for (auto const* on : { "nativeAutostart", "nativeDragOut", "singleInstance", "volumeList",
             "sidecarNativeArtifacts", "systemThumbnails", "shellIcons" })
        EXPECT_EQ(c[on], true) << on;
    // Whether search is available may differ between machines, so only the agreement of the two
    // keys is checked.
    EXPECT_EQ(c["globalSearchEngine"], c["globalSearch"].get<bool>() ? "plocate" : "none");
}

TEST_F(PlatformCommands, StoreBuildMarker)
{
    auto folder = root() / "exe";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(qf::platform::read_store_build_marker(folder)); // no file
    struct Case {
        char const* text;
        bool store;
    };
    // Only the JSON value true under storeBuild in an object counts. The string "true", the number
    // 1, an array, an empty file and broken JSON all read as false, without an error.
    Case const cases[] = {
        { R"({"storeBuild": true})", true },
        { R"({"storeBuild": true, "other": 1})", true },
        { R"({"storeBuild": false})", false },
        { R"({"storeBuild": "true"})", false },
        { R"({"storeBuild": 1})", false },
        { "[true]", false },
        { "", false },
        { "{not json", false },
    };
    for (auto const& c : cases) {
        qf::test::write_text(folder / "msix-startup.json", c.text); // read anew on every call
        EXPECT_EQ(qf::platform::read_store_build_marker(folder), c.store) << c.text;
    }
}

TEST_F(PlatformCommands, HomeDir)
{
    auto plain = qfd_ipc({ "platform_home_dir" }, { "USERPROFILE" });
    // With USERPROFILE unset the answer is the test's own root, as a JSON string followed by one
    // newline.
    EXPECT_EQ(plain.out, qf::dump_compact(qf::Json(root().string())) + "\n");

    ::setenv("USERPROFILE", "", 1); // an empty value stands as it is
    // Nothing is unset for this run, so the child inherits the empty value; it must not fall back
    // to the folder used above.
    auto empty = qfd_ipc({ "platform_home_dir" });
    ::unsetenv("USERPROFILE");
    EXPECT_EQ(empty.status.code, 0);
    EXPECT_EQ(empty.out, "\"\"\n");

    // A home folder whose name is not UTF-8 is answered with U+FFFD in its place.
    ::setenv("USERPROFILE",
        "/home/a\xff"
        "b",
        1);
    // The literal is split after \xff because b is also a hex digit and would otherwise be read as
    // part of the escape.
    auto lossy = qfd_ipc({ "platform_home_dir" });
    ::unsetenv("USERPROFILE");
    EXPECT_EQ(lossy.out,
        "\"/home/a\xEF\xBF\xBD"
        "b\"\n");
}

// Dispatch still returns true, because the command is known; the failure arrives through the reply
// callback. The answer is examined right after dispatch, so this command has to reply before
// dispatch returns.
TEST_F(PlatformCommands, HomeDirThatCannotBeResolvedIsAnError)
{
    qf::test::FakeHostInfo no_home;
    qf::ipc::CommandTable table;
    qf::platform::register_commands(table, no_home);
    std::optional<qf::ipc::Answer> answer;
    qf::ipc::Invoke invoke { "platform_home_dir", qf::Json::object(), nullptr,
        [&](qf::ipc::Answer a) { answer = std::move(a); } };
    EXPECT_TRUE(table.dispatch(std::move(invoke)));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().message, "Could not resolve a default browse path");
}

} // namespace
