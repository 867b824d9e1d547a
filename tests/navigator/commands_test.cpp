/*
 * Runs the navigator commands from outside, by starting the qfd-ipc program once per command with
 * a name and a JSON argument text. Replies are read from its standard output, errors and timing
 * lines from its standard error. Tests that expect success go through answer(), which also checks
 * the exit code; those that look at errors or timing use run() and inspect the raw output.
 */
#include "common/json_full.h"
#include "common/process.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

class NavigatorCommands : public qf::test::IsolatedTest {
protected:
    qf::process::Output run(std::string const& name, std::string const& args,
        std::vector<std::pair<std::string, std::string>> env = {})
    {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), name, args };
        options.env_set = std::move(env);
        options.out = qf::process::Stdio::Pipe;
        options.err = qf::process::Stdio::Pipe;
        qf::process::RunOptions run;
        // A command that hangs ends the test after a minute instead of blocking the whole suite.
        run.timeout = std::chrono::seconds(60);
        auto out = qf::process::run(options, run);
        EXPECT_TRUE(out);
        return *out;
    }
    qf::Json answer(std::string const& name, std::string const& args)
    {
        auto out = run(name, args);
        EXPECT_EQ(out.status.code, 0) << name << ": " << out.err;
        // Output that is not JSON becomes a null value, so the caller's comparison fails rather
        // than the parse.
        return qf::parse_json(out.out).value_or(qf::Json());
    }
    // Dumping the path as a JSON string adds the quotes and escapes it needs to be spliced into
    // the argument texts.
    static std::string quoted(std::filesystem::path const& p) { return qf::Json(p.string()).dump(); }
};

std::vector<std::string> keys(qf::Json const& object)
{
    // A vector, not a set, so that comparing it checks the order of the keys as well as their
    // presence.
    std::vector<std::string> out;
    for (auto const& [key, _] : object.items())
        out.push_back(key);
    return out;
}

TEST_F(NavigatorCommands, RepliesKeepTheirKeyOrder)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    auto p = quoted(tree);
    auto list = answer("navigator_list", R"({"path":)" + p + R"(,"showHidden":null})");
    EXPECT_EQ(keys(list), (std::vector<std::string> { "path", "entries", "dirCount", "fileCount" }));
    // Two folders, three plain files and five links; .secret, .dotfile, .hidden and listed.txt are
    // hidden, and a null showHidden leaves them out.
    EXPECT_EQ(list["entries"].size(), 10u);
    auto search = answer("navigator_search", R"({"path":)" + p + R"(,"query":"txt"})");
    EXPECT_EQ(keys(search), (std::vector<std::string> { "path", "query", "entries", "truncated" }));
    EXPECT_EQ(keys(search["entries"][0]),
        (std::vector<std::string> { "name", "path", "kind", "size", "modifiedMs" }));
    auto drill = answer("navigator_drill_list", R"({"path":)" + p + R"(,"depth":1,"limit":null})");
    EXPECT_EQ(keys(drill),
        (std::vector<std::string> { "path", "entries", "dirCount", "fileCount", "sourceDirCount", "truncated",
            "limitReached", "visited" }));
    // Folders lead the rows, so this one is no link, and still it carries isLink and linkTarget.
    EXPECT_EQ(keys(drill["entries"][0]),
        (std::vector<std::string> {
            "name", "path", "kind", "isLink", "linkTarget", "size", "modifiedMs", "relativePath", "depth" }));
    // A link is used here so that the "link" object is filled and its keys can be checked.
    auto stat = answer("navigator_stat", R"({"path":)" + quoted(tree / "to-docs") + "}");
    EXPECT_EQ(keys(stat),
        (std::vector<std::string> { "name", "path", "kind", "size", "modifiedMs", "createdMs", "readonly",
            "hidden", "totalSize", "fileCount", "dirCount", "totalSizeTruncated", "link" }));
    EXPECT_EQ(keys(stat["link"]),
        (std::vector<std::string> {
            "kind", "target", "targetExists", "targetKind", "targetDir", "targetDirExists", "targetError" }));
    auto attrs = answer("navigator_set_attributes",
        R"({"path":)" + quoted(tree / "b.txt") + R"(,"readonly":true,"hidden":false})");
    EXPECT_EQ(qf::dump_compact(attrs), R"({"readonly":true,"hidden":false})");
    // Reading the attributes back shows that the reply above matches what is now on disk.
    EXPECT_EQ(answer("navigator_get_attributes", R"({"path":)" + quoted(tree / "b.txt") + "}"), attrs);
    auto folders = answer("navigator_user_folders", "{}");
    // Just the keys are compared, because the folders themselves depend on the machine.
    EXPECT_EQ(keys(folders),
        (std::vector<std::string> {
            "home", "desktop", "documents", "downloads", "pictures", "music", "videos", "onedrive" }));
    auto places = answer("navigator_shell_places", "{}");
    EXPECT_EQ(keys(places), (std::vector<std::string> { "onedrive", "libraries", "network" }));
    EXPECT_EQ(answer("navigator_default_path", "{}"), root().string());
    EXPECT_EQ(answer("navigator_parent", R"({"path":"/a/b"})"), "/a");
    // The root has no parent and answers null, not itself.
    EXPECT_EQ(answer("navigator_parent", R"({"path":"/"})"), nullptr);
}

TEST_F(NavigatorCommands, VolumesAndShares)
{
    auto drives = answer("navigator_list_drives", "{}");
    ASSERT_TRUE(drives.is_array());
    ASSERT_FALSE(drives.empty()); // the root file system at least
    for (auto const& drive : drives)
        EXPECT_EQ(keys(drive), (std::vector<std::string> { "letter", "path", "label", "kind" }));
    auto space = answer("navigator_disk_space", R"({"path":)" + quoted(root()) + "}");
    EXPECT_EQ(keys(space), (std::vector<std::string> { "path", "freeBytes", "totalBytes" }));
    // Free space is not asserted, as a full disk may report none.
    EXPECT_GT(space["totalBytes"].get<std::uint64_t>(), 0u);
    auto relative = run("navigator_disk_space", R"({"path":"relative/dir"})");
    EXPECT_EQ(relative.err, "Path has no volume root\n");
    // An empty list passes too: which shares exist depends on the network.
    EXPECT_TRUE(answer("navigator_network_shares", "{}").is_array());
}

TEST_F(NavigatorCommands, ArgumentErrorsComeFirstAndChangeNothing)
{
    auto file = root() / "f.txt";
    qf::test::write_text(file, "x");
    auto missing = run("navigator_set_attributes", R"({"path":)" + quoted(file) + R"(,"readonly":true})");
    EXPECT_EQ(missing.status.code, 1);
    EXPECT_EQ(missing.err,
        "invalid args `hidden` for command `navigator_set_attributes`: command navigator_set_attributes "
        "missing required key hidden\n");
    // The call above did name readonly, so a command that applied keys as it read them would have
    // left the file read-only here.
    EXPECT_EQ(answer("navigator_get_attributes", R"({"path":)" + quoted(file) + "}")["readonly"], false);
    auto depth = run("navigator_drill_list", R"({"path":"/","depth":-1})");
    EXPECT_EQ(depth.status.code, 1);
    EXPECT_NE(depth.err.find("invalid args `depth` for command `navigator_drill_list`"), std::string::npos);
    auto nul = run("navigator_list", R"({"path":"/tmp\u0000/x"})");
    EXPECT_EQ(nul.err, "Path must not contain NUL characters\n");
}

TEST_F(NavigatorCommands, TimingLines)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    // The variable is set but empty: its presence alone turns the timing lines on.
    std::vector<std::pair<std::string, std::string>> perf { { "QFD_PERF", "" } };
    auto ok = run("navigator_list", R"({"path":)" + quoted(tree) + "}", perf);
    EXPECT_EQ(ok.status.code, 0);
    // The elapsed time sits in the middle of the line and varies, so the text before and after it
    // is matched separately.
    EXPECT_TRUE(ok.err.starts_with("QFD_PERF navigator_list n=10 ")) << ok.err;
    EXPECT_TRUE(ok.err.ends_with("ms path=" + tree.string() + "\n")) << ok.err;
    // A refused call is timed as well, with ERR in place of the count and the reason at the end of
    // the line.
    auto refused = run("navigator_list", R"({"path":"zolt://x"})", perf);
    EXPECT_TRUE(refused.err.starts_with("QFD_PERF navigator_list ERR ")) << refused.err;
    EXPECT_NE(refused.err.find("ms path=zolt://x err=navigator_list rejects zolt:// paths; Kernel browse "
                               "uses native OS paths only\n"),
        std::string::npos)
        << refused.err;
    // Depth 0 lists nothing, yet a line with n=0 is written.
    auto drill = run("navigator_drill_list", R"({"path":)" + quoted(tree) + R"(,"depth":0})", perf);
    EXPECT_TRUE(drill.err.starts_with("QFD_PERF navigator_drill_list n=0 ")) << drill.err;
    EXPECT_NE(drill.err.find("ms depth=0 path=" + tree.string()), std::string::npos);
    auto places = run("navigator_shell_places", "{}", perf);
    EXPECT_TRUE(places.err.starts_with("QFD_PERF navigator_shell_places libs=0 net=")) << places.err;
    // Without the variable, standard error stays empty, so callers can treat any text there as
    // meaningful.
    auto quiet = run("navigator_list", R"({"path":)" + quoted(tree) + "}");
    EXPECT_EQ(quiet.err, "");
}

} // namespace
