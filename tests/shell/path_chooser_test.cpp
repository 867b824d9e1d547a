/*
 * Checks the two ends of the path chooser without opening a dialog: a JSON request goes in, and
 * the pressed button with the dialog's state comes out as a path or nothing. The first test parses
 * requests and derives from them whether files are offered and with which patterns. The second
 * runs a table of outcomes through chosen_path. The tests share no state.
 */
#include "common/json_full.h"
#include "shell/path_chooser.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;
using qf::shell::chooser_patterns;
using qf::shell::chooser_takes_files;
using qf::shell::ChooserButton;
using qf::shell::ChooserOutcome;
using qf::shell::chosen_path;
using qf::shell::read_chooser_request;

TEST(PathChooser, AFolderRequestWithExtensionsTakesFilesToo)
{
    auto pack = read_chooser_request(Json::parse(R"({"directory":true,"multiple":false,"extensions":["zip"],
        "title":"Choose","filterName":"Feature packs","folderLabel":"Use this folder","acceptLabel":"Install"})"));
    EXPECT_TRUE(chooser_takes_files(pack));
    EXPECT_EQ(pack.title, "Choose");
    EXPECT_EQ(pack.filter_name, "Feature packs");
    EXPECT_EQ(pack.folder_label, "Use this folder");
    EXPECT_EQ(pack.accept_label, "Install");
    // The single extension gives a lower-case and an upper-case pattern, so PACK.ZIP is offered as
    // well as pack.zip.
    EXPECT_EQ(chooser_patterns(pack), (std::vector<std::string> { "*.zip", "*.ZIP" }));

    // A folder alone, a malformed request, and extensions that are not plain names.
    EXPECT_FALSE(chooser_takes_files(read_chooser_request(Json::parse(R"({"directory":true,"title":"x"})"))));
    // Parsing never reports failure here: an array instead of an object still gives a request, one
    // that takes no files.
    EXPECT_FALSE(chooser_takes_files(read_chooser_request(Json::parse(R"([1,2])"))));
    // Bad entries are dropped singly, so the wildcard, the path, the empty string and the number
    // go while "tar-gz" stays.
    auto odd
        = read_chooser_request(Json::parse(R"({"directory":true,"extensions":["*","../x","", 5,"tar-gz"]})"));
    EXPECT_EQ(odd.extensions, (std::vector<std::string> { "tar-gz" }));
}

TEST(PathChooser, EachButtonAnswersWithThePathItStandsFor)
{
    struct Case {
        char const* what;
        ChooserOutcome outcome;
        std::optional<std::string> expected;
    };
    // The fields are button, selected path, whether that path is a folder, and the folder shown.
    // UseFolder takes a selected folder first and otherwise the shown one.
    Case const cases[] = {
        { "cancel", { ChooserButton::Cancel, "/p/pack.zip", false, "/p" }, std::nullopt },
        { "a zip opened", { ChooserButton::Accept, "/p/pack.zip", false, "/p" }, "/p/pack.zip" },
        { "another file typed", { ChooserButton::Accept, "/p/notes.txt", false, "/p" }, "/p/notes.txt" },
        { "open on a folder", { ChooserButton::Accept, "/p/my-pack", true, "/p" }, std::nullopt },
        { "open on nothing", { ChooserButton::Accept, std::nullopt, false, "/p" }, std::nullopt },
        { "the selected folder taken", { ChooserButton::UseFolder, "/p/my-pack", true, "/p" }, "/p/my-pack" },
        { "the shown folder taken", { ChooserButton::UseFolder, std::nullopt, false, "/p/my-pack" },
            "/p/my-pack" },
        { "a file selected, folder taken",
            { ChooserButton::UseFolder, "/p/my-pack/pack.json", false, "/p/my-pack" }, "/p/my-pack" },
        { "nothing shown", { ChooserButton::UseFolder, std::nullopt, false, std::nullopt }, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(chosen_path(c.outcome), c.expected) << c.what;
}

} // namespace
