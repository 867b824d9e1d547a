/*
 * Checks the folder that holds the skill library: what counts as a skill in it, how a skill is
 * imported or removed, and how its root setting is read. The tests lay out real folders and links
 * under root(), call the library functions with the root setting as text, and compare the returned
 * listing with the disk. A blank setting stands for the default folder below config_dir(). Links
 * get special care, since following one could copy or delete files outside the library.
 */
#include "ai/skills.h"
#include "ai_test_env.h"
#include "common/json_full.h"

#include <gtest/gtest.h>

namespace qf::ai {

namespace {

namespace fs = std::filesystem;

class SkillsLibraryTest : public test::AiTest {
protected:
    fs::path library() const { return config_dir() / ".agents" / "skills"; }
    // Writes the SKILL.md that makes a folder a skill; other content is added by the tests that
    // need it.
    fs::path make_skill(fs::path const& folder, std::string const& body = "# skill")
    {
        test::write_text(folder / "SKILL.md", body);
        return folder;
    }
    // Keeps the order of the listing, so that comparisons check the sorting too.
    std::vector<std::string> names(SkillsLibraryListing const& listing)
    {
        std::vector<std::string> out;
        for (auto const& s : listing.skills)
            out.push_back(s.name);
        return out;
    }
};

} // namespace

TEST_F(SkillsLibraryTest, ListingOnlyHoldsRealSkillFoldersInNameOrder)
{
    // Resolving a blank setting also creates the default folder, so an empty library is a valid
    // result and not an error.
    auto empty = resolve_skills_library(qf::test::ai_host(), config_dir(), "  ");
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(empty->root, library().string());
    EXPECT_TRUE(empty->skills.empty());
    EXPECT_TRUE(fs::is_directory(library()));

    for (auto const* name : { "beta", "Alpha", "alpha2" })
        make_skill(library() / name);
    // Four entries that must stay out of the listing: a folder without a manifest, a plain file, a
    // folder whose SKILL.md is a directory, and a link to a skill that is otherwise complete.
    fs::create_directories(library() / "no-manifest");
    test::write_text(library() / "file.md", "x");
    fs::create_directories(library() / "dir-manifest" / "SKILL.md");
    make_skill(root() / "elsewhere");
    fs::create_directory_symlink(root() / "elsewhere", library() / "linked");
    auto listing = resolve_skills_library(qf::test::ai_host(), config_dir(), "");
    ASSERT_TRUE(listing);
    EXPECT_EQ(names(*listing), (std::vector<std::string> { "Alpha", "alpha2", "beta" }));
    EXPECT_EQ(skills_library_listing_json(*listing)["skills"][0]["manifestPath"],
        (library() / "Alpha" / "SKILL.md").string());

    // A configured root with a placeholder is expanded each time.
    auto custom = resolve_skills_library(qf::test::ai_host(), config_dir(), "~/my-skills/");
    ASSERT_TRUE(custom);
    // "~" became the test's root and the trailing slash was dropped.
    EXPECT_EQ(custom->root, (root() / "my-skills").string());
}

TEST_F(SkillsLibraryTest, ImportCopiesWithoutLinksAndNeverOverwrites)
{
    auto source = make_skill(root() / "src" / "my-skill");
    test::write_text(source / "nested" / "a.txt", "a");
    test::write_text(root() / "secret.txt", "outside");
    // One link leads to a file outside the skill, the other to the whole test root. A copy that
    // followed "home" would take in the source folder itself again.
    fs::create_symlink(root() / "secret.txt", source / "leak.txt");
    fs::create_directory_symlink(root(), source / "home");
    // The spaces and the trailing slash are there on purpose: the name is taken from the last part
    // of the path, and std::filesystem gives an empty filename for a path that ends in a slash.
    auto imported
        = import_skill(qf::test::ai_host(), config_dir(), "", " " + source.string() + "/ ", std::nullopt);
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->skill.name, "my-skill");
    EXPECT_GT(imported->skill.imported_at, 0u);
    EXPECT_EQ(test::read_text(library() / "my-skill" / "nested" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(fs::symlink_status(library() / "my-skill" / "leak.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(library() / "my-skill" / "home")));
    EXPECT_EQ(names(imported->listing), std::vector<std::string> { "my-skill" });

    // Here the name is given and trimmed; it meets the folder imported above, which is left as it
    // is.
    auto again = import_skill(qf::test::ai_host(), config_dir(), "", source.string(), " my-skill ");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "AI_SKILL_EXISTS");

    // Only a missing name falls back to the source's folder name. A blank or empty one is an
    // error, so the two must not be merged by the caller.
    std::pair<std::optional<std::string>, char const*> const bad_names[] = {
        { "..", "AI_SKILL_NAME_INVALID" },
        { "a/b", "AI_SKILL_NAME_INVALID" },
        { "a:b", "AI_SKILL_NAME_INVALID" },
        { "  ", "AI_SKILL_NAME_INVALID" },
        { "", "AI_SKILL_NAME_INVALID" },
    };
    for (auto const& [name, code] : bad_names) {
        auto failed = import_skill(qf::test::ai_host(), config_dir(), "", source.string(), name);
        ASSERT_FALSE(failed) << *name;
        EXPECT_EQ(failed.error().message, code);
    }
    // "/" has no folder name to offer, yet the missing manifest is what gets reported, so the
    // manifest is checked before the name.
    EXPECT_EQ(import_skill(qf::test::ai_host(), config_dir(), "", "/", std::nullopt).error().message,
        "AI_SKILL_MANIFEST_MISSING");
    EXPECT_EQ(import_skill(qf::test::ai_host(), config_dir(), "", (root() / "none").string(), std::nullopt)
                  .error()
                  .message,
        "AI_SKILL_SOURCE_INVALID");
    fs::create_directories(root() / "bare");
    EXPECT_EQ(import_skill(qf::test::ai_host(), config_dir(), "", (root() / "bare").string(), std::nullopt)
                  .error()
                  .message,
        "AI_SKILL_MANIFEST_MISSING");

    // A manifest that is itself a link passes the first test but is not copied.
    auto linked = root() / "src" / "linked-manifest";
    fs::create_directories(linked);
    fs::create_symlink(source / "SKILL.md", linked / "SKILL.md");
    EXPECT_EQ(
        import_skill(qf::test::ai_host(), config_dir(), "", linked.string(), std::nullopt).error().message,
        "AI_SKILL_MANIFEST_MISSING");
    // The failed copy leaves nothing behind: no folder under the name to block the next try, no working name.
    std::vector<std::string> entries;
    // Reads the folder directly, because the listing hides working names and would not show a
    // leftover.
    for (auto const& entry : fs::directory_iterator(library()))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string> { "my-skill" });
    fs::remove(linked / "SKILL.md");
    test::write_text(linked / "SKILL.md", "# linked\n");
    // The same source and name now go through, since the manifest is a regular file.
    EXPECT_TRUE(import_skill(qf::test::ai_host(), config_dir(), "", linked.string(), std::nullopt));

    // A working name that a killed import left is never listed as a skill.
    make_skill(library() / ".qfd-staging-1-w1-half");
    EXPECT_EQ(names(*resolve_skills_library(qf::test::ai_host(), config_dir(), "")),
        (std::vector<std::string> { "linked-manifest", "my-skill" }));
}

TEST_F(SkillsLibraryTest, RemovalAndTheRootSetting)
{
    make_skill(library() / "keep");
    make_skill(library() / "gone");
    test::write_text(library() / "plain", "x");
    fs::create_directories(library() / "no-manifest");
    // A name that is not a folder is unknown, while a folder without a manifest gets its own error
    // and is not removed, as it may not be a skill at all.
    EXPECT_EQ(remove_library_skill(qf::test::ai_host(), config_dir(), "", "plain").error().message,
        "AI_SKILL_UNKNOWN");
    EXPECT_EQ(remove_library_skill(qf::test::ai_host(), config_dir(), "", "no-manifest").error().message,
        "AI_SKILL_MANIFEST_MISSING");
    EXPECT_EQ(remove_library_skill(qf::test::ai_host(), config_dir(), "", "../keep").error().message,
        "AI_SKILL_NAME_INVALID");
    auto after = remove_library_skill(qf::test::ai_host(), config_dir(), "", "gone");
    ASSERT_TRUE(after);
    EXPECT_EQ(names(*after), std::vector<std::string> { "keep" });

    // A linked skill is taken out as a link; its target stays.
    make_skill(root() / "target-skill");
    fs::create_directory_symlink(root() / "target-skill", library() / "via-link");
    ASSERT_TRUE(remove_library_skill(qf::test::ai_host(), config_dir(), "", "via-link"));
    EXPECT_TRUE(fs::exists(root() / "target-skill" / "SKILL.md"));

    test::write_text(root() / "a-file", "x");
    EXPECT_EQ(skills_root_setting(qf::test::ai_host(), (root() / "a-file").string()).error().message,
        "AI_SKILL_ROOT_INVALID");
    // Absent and blank both become "", the form that selects the default folder when the library
    // is resolved.
    EXPECT_EQ(skills_root_setting(qf::test::ai_host(), std::nullopt).value(), "");
    EXPECT_EQ(skills_root_setting(qf::test::ai_host(), "  ").value(), "");
    // The placeholder is stored unexpanded and resolved at use. The folder need not exist yet,
    // whereas a path that leads to a plain file is refused.
    EXPECT_EQ(skills_root_setting(qf::test::ai_host(), " ~/lib/ ").value(), "~/lib");
}

} // namespace qf::ai
