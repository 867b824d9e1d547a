/*
 * Runs the folder listing on real trees on disk and checks the parts around it: link and shortcut
 * targets, network shares, the walker and the name order. list_directory_worker makes a result and
 * nav_list_text uses it up to write the answer text; both take thread settings, and text written
 * with several threads must equal that of one. A last test compares listing_order with a plain
 * stable sort. The two share tests change PATH for the whole process and put it back, so they
 * cannot run beside other tests in the same process.
 */
#include "common/json_full.h"
#include "fixture.h"
#include "navigator/detail/listing_order.h"
#include "navigator/list.h"
#include "navigator/walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <utime.h>

namespace {

using qf::test::nav_host;

using namespace qf::navigator;

// Keeps the listing's order, so a comparison with a literal list checks the sorting as well as the
// contents.
std::vector<std::string> names_of(std::vector<NavEntry> const& entries)
{
    std::vector<std::string> names;
    for (auto const& e : entries)
        names.push_back(e.name);
    return names;
}

// Returns a reference into the given vector, valid only while that vector lives. A missing name
// marks the test as failed but lets it go on with an empty entry, so later checks on it may fail
// as well.
NavEntry const& find(std::vector<NavEntry> const& entries, std::string const& name)
{
    for (auto const& e : entries) {
        if (e.name == name)
            return e;
    }
    static NavEntry none;
    ADD_FAILURE() << "no entry " << name;
    return none;
}

class Listing : public qf::test::IsolatedTest { };

std::string listing_text_of(qf::Result<NavListResult> listed, detail::SpreadTuning const& tuning);

TEST_F(Listing, ListsRealTreeWithLinksHiddenEntriesAndOddNames)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    auto listed = list_directory_worker(nav_host(), tree.string(), false);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(listed->path, tree.string());
    // Folders come first, then links and files together; the name starting with Ä is last because
    // its first byte, C3, is above the ASCII letters. Links count as files whatever they point to,
    // which gives 2 folders and 8 files for these 10 names.
    EXPECT_EQ(names_of(listed->entries()),
        (std::vector<std::string> { "docs", "Zeta", "a file.txt", "b.txt", "dangling", "loop1", "loop2",
            "to-docs", "to-file", "\xC3\x84rger.md" }));
    EXPECT_EQ(listed->dir_count, 2u);
    EXPECT_EQ(listed->file_count, 8u);
    auto const to_docs = find(listed->entries(), "to-docs");
    EXPECT_EQ(to_docs.kind, "file");
    EXPECT_TRUE(to_docs.is_link);
    EXPECT_EQ(to_docs.size, 0u);
    EXPECT_EQ(to_docs.link_target, (tree / "docs").string());
    EXPECT_EQ(find(listed->entries(), "dangling").link_target, (tree / "missing").string());
    EXPECT_EQ(find(listed->entries(), "a file.txt").size, 3u);
    EXPECT_FALSE(find(listed->entries(), "a file.txt").path);

    // Blanks before the path and a slash at its end must not change what is listed.
    auto all = list_directory_worker(nav_host(), "  " + tree.string() + "/", true);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->entries().size(), 14u); // plus .secret, .dotfile, .hidden and listed.txt
    EXPECT_EQ(all->dir_count, 3u);
}

// Shown hidden entries say so, by this host's rule (a leading "." or the folder's ".hidden" list); the others
// keep their keys as before. The key follows every other one of the entry.
TEST_F(Listing, ShownHiddenEntriesAreMarkedByTheHostsRule)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    auto all = list_directory_worker(nav_host(), tree.string(), true);
    ASSERT_TRUE(all) << all.error().message;
    std::vector<std::string> hidden;
    for (auto const& e : all->entries())
        if (e.hidden)
            hidden.push_back(e.name);
    // In listing order: .secret is a folder and leads. listed.txt has no dot and is hidden by the
    // list inside .hidden, a file that is itself hidden by its own dot.
    EXPECT_EQ(hidden, (std::vector<std::string> { ".secret", ".dotfile", ".hidden", "listed.txt" }));
    for (auto const& e : list_directory_worker(nav_host(), tree.string(), false)->entries())
        EXPECT_FALSE(e.hidden) << e.name;

    auto const text = listing_text_of(std::move(all), {});
    auto const listed = text.find("{\"name\":\"listed.txt\",\"kind\":\"file\",\"size\":0,\"modifiedMs\":");
    ASSERT_NE(listed, std::string::npos) << text;
    auto const end = text.find('}', listed);
    // The tail ,"hidden":true} has 15 characters, 14 of them before the brace found at end, hence
    // end - 14. Finding it there shows that the key is the last of its object.
    EXPECT_EQ(text.substr(end - 14, 15), ",\"hidden\":true}");
    auto const plain = text.find("{\"name\":\"b.txt\"");
    ASSERT_NE(plain, std::string::npos);
    EXPECT_EQ(text.substr(plain, text.find('}', plain) - plain).find("hidden"), std::string::npos);
    NavEntry entry;
    entry.name = "n";
    entry.kind = "file";
    entry.hidden = true;
    EXPECT_EQ(qf::dump_compact(nav_entry_json(std::move(entry))),
        R"({"name":"n","kind":"file","size":0,"modifiedMs":null,"hidden":true})");
}

TEST_F(Listing, FollowsALinkedFolderAndReportsTheTarget)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    // Written with or without trailing "/", through a relative or an absolute link.
    qf::test::make_link(tree / "docs", tree / "abs-docs");
    // Slashes at the end matter because POSIX resolves "to-docs/" through the link, so a link
    // check on the text as typed would see a plain folder. All four spellings must still report
    // the folder behind the link.
    for (auto const* spelled : { "to-docs", "to-docs/", "to-docs//", "abs-docs/" }) {
        auto listed = list_directory_worker(nav_host(), (tree / spelled).string(), false);
        ASSERT_TRUE(listed) << listed.error().message;
        EXPECT_EQ(listed->path, (tree / "docs").string()) << spelled;
        EXPECT_EQ(
            names_of(listed->entries()), (std::vector<std::string> { "deep", "notes.txt", "report.doc" }));
    }
}

TEST_F(Listing, LinksSayWhatTheirTargetIsOrWhyItCannotBeReached)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    // The link's target is read from the folder it lies in: tree/../tree/docs/.. comes down to
    // tree itself.
    qf::test::make_link("../tree/docs/..", tree / "up");
    // x is never reached: loop1 has to be resolved first and does not end, so the reason is a loop
    // and not a missing target.
    qf::test::make_link("loop1/x", tree / "through-loop");
    auto listed = list_directory_worker(nav_host(), tree.string(), false);
    ASSERT_TRUE(listed) << listed.error().message;
    auto const entries = listed->entries();
    struct Case {
        char const* name;
        std::string target;
        std::optional<std::string> kind;
        std::optional<std::uint64_t> size;
        std::optional<std::string> error;
    };
    // Each row has either a kind or an error, and a size just where the target is a file. The
    // target is the next step and not the end of the chain: loop1 shows loop2.
    Case const cases[] = {
        { "to-docs", (tree / "docs").string(), "dir", std::nullopt, std::nullopt },
        { "to-file", (tree / "b.txt").string(), "file", 2u, std::nullopt },
        { "dangling", (tree / "missing").string(), std::nullopt, std::nullopt, "LINK_TARGET_MISSING" },
        { "loop1", (tree / "loop2").string(), std::nullopt, std::nullopt, "LINK_TARGET_LOOP" },
        { "through-loop", (tree / "loop1" / "x").string(), std::nullopt, std::nullopt, "LINK_TARGET_LOOP" },
        // "." and ".." are taken out of the target shown where every folder they pass is a real one.
        { "up", tree.string(), "dir", std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        auto const& e = find(entries, c.name);
        EXPECT_EQ(e.kind, "file") << c.name; // the listing itself still calls every link a file of size 0
        EXPECT_EQ(e.size, 0u) << c.name;
        EXPECT_EQ(e.link_target, c.target) << c.name;
        EXPECT_EQ(e.link_target_kind, c.kind) << c.name;
        EXPECT_EQ(e.link_target_size, c.size) << c.name;
        EXPECT_EQ(e.link_target_error, c.error) << c.name;
    }
    // The answer writes them beside the target, only for links.
    auto bytes = nav_list_text(std::move(*listed));
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(R"("name":"loop1","kind":"file","isLink":true,"linkTarget":")"
                  + (tree / "loop2").string() + R"(","linkTargetError":"LINK_TARGET_LOOP","size":0,)"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("linkTarget":")" + (tree / "b.txt").string()
                  + R"(","linkTargetKind":"file","linkTargetSize":2,)"),
        std::string::npos);
    EXPECT_NE(text.find(R"({"name":"b.txt","kind":"file","size":2,)"), std::string::npos);
}

TEST_F(Listing, ErrorsQuoteTheArgumentAsReceived)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    auto missing = " " + (tree / "nope").string() + " ";
    EXPECT_EQ(
        list_directory_worker(nav_host(), missing, false).error().message, "Path does not exist: " + missing);
    EXPECT_EQ(list_directory_worker(nav_host(), (tree / "b.txt").string(), false).error().message,
        "Path is not a directory: " + (tree / "b.txt").string());
    EXPECT_EQ(list_directory_worker(nav_host(), (tree / "loop1").string(), false).error().message,
        "Path does not exist: " + (tree / "loop1").string());
    EXPECT_EQ(list_directory_worker(nav_host(), "", false).error().message, "Path must not be empty");
    std::filesystem::create_directories(tree / "empty");
    auto empty = list_directory_worker(nav_host(), (tree / "empty").string(), false);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries().empty());
    EXPECT_EQ(empty->dir_count + empty->file_count, 0u);
}

TEST_F(Listing, ShortcutsCarryTheirTarget)
{
    auto dir = root() / "d";
    qf::test::write_text(dir / "Report.LNK", qf::test::make_lnk("C:\\Data\\", "report.txt", true));
    // A shortcut whose whole name is .lnk: that is a dot name without an ending, so it gets no
    // target.
    qf::test::write_text(dir / ".lnk", qf::test::make_lnk("C:\\x", "", false));
    auto empty = qf::test::make_lnk("C:\\x", "", false);
    empty[20] = 0; // no link-info block: a shortcut without a target
    // The first 76 bytes are the fixed header of a .lnk file, which holds the flags from byte 20
    // on; what would follow is dropped to match the cleared flags.
    qf::test::write_text(dir / "empty.lnk", empty.substr(0, 76));
    qf::test::write_text(dir / "fake.lnk", "not a shortcut");
    ASSERT_EQ(::mkfifo((dir / "pipe.lnk").c_str(), 0600), 0); // never opened for reading: no hang
    auto listed = list_directory_worker(nav_host(), dir.string(), true);
    ASSERT_TRUE(listed);
    auto const report = find(listed->entries(), "Report.LNK");
    // A shortcut has a target but is an ordinary file: it is not marked as a link and keeps its
    // own size, where a symbolic link shows 0.
    EXPECT_FALSE(report.is_link);
    EXPECT_EQ(report.link_target, "C:\\Data\\report.txt");
    EXPECT_GT(report.size, 0u);
    EXPECT_EQ(find(listed->entries(), ".lnk").link_target, std::nullopt);
    EXPECT_EQ(find(listed->entries(), "empty.lnk").link_target, std::nullopt);
    EXPECT_EQ(find(listed->entries(), "fake.lnk").link_target, std::nullopt);
    EXPECT_EQ(find(listed->entries(), "pipe.lnk").link_target, std::nullopt);
    auto info = resolve_link_target(dir / "empty.lnk");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, "shortcut");
    EXPECT_FALSE(info->target);
    EXPECT_FALSE(info->target_exists);
}

TEST_F(Listing, TimeBefore1970IsNull)
{
    auto file = root() / "old.txt";
    qf::test::write_text(file, "x");
    // Both times, last access and last change, are set to one day (86,400 s) before 1970.
    struct utimbuf times {
        - 86400, -86400
    };
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
    auto listed = list_directory_worker(nav_host(), root().string(), false);
    ASSERT_TRUE(listed);
    EXPECT_EQ(find(listed->entries(), "old.txt").modified_ms, std::nullopt);
}

// A folder wide enough for its metadata to be read and its answer written on several threads (the text is
// split at blocks of 4,096 rows), with the awkward entries among plain files: links to a folder and a file,
// dangling links and a loop, shortcuts real and fake, hidden entries (dot names and a ".hidden" list), a
// FIFO, an empty folder, names with quotes, backslashes, tabs, new lines, non-ASCII and invalid UTF-8 (two
// that read the same once made valid).
std::filesystem::path make_wide_awkward_folder(std::filesystem::path const& dir)
{
    qf::test::make_navigator_tree(dir);
    // Some of them with a byte to escape, so every part of the text holds such names.
    char const* const odd[] = { "\t", "\"", "\\", "\xFF", "\xC3\xA4", "\x01" };
    // Of 9,000 files, 18 get an odd byte, one in each run of 500, and the six bytes take turns.
    // For i = 507, 507 / 500 = 1 picks the quote and 507 % 3 = 0 picks .TXT, which gives
    // file_507".TXT, a name looked for later. Sizes run from 0 to 4 bytes.
    for (int i = 0; i < 9000; ++i)
        qf::test::write_text(dir
                / ("file_" + std::to_string(i) + (i % 500 == 7 ? odd[i / 500 % 6] : "")
                    + (i % 3 == 0 ? ".TXT" : ".txt")),
            std::string(static_cast<size_t>(i % 5), 'x'));
    for (auto const* name : { "quote\"d", "back\\slash", "tab\there", "new\nline", "\xC3\xA9t\xC3\xA9",
             "bad\xFF", "bad\xFE", ".hidden-too", "also-listed" })
        qf::test::write_text(dir / name, name);
    // Replaces the list made by make_navigator_tree, so listed.txt has to be named again.
    qf::test::write_text(dir / ".hidden", "listed.txt\nalso-listed\n");
    qf::test::write_text(dir / "Report.lnk", qf::test::make_lnk("C:\\Data\\", "report.txt", true));
    qf::test::write_text(dir / "fake.LNK", "not a shortcut");
    std::filesystem::create_directories(dir / "empty");
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    return dir;
}

// Takes the result by value because writing the text uses it up. A failed listing becomes a text
// of its own, so it shows up in a comparison instead of being read as a value.
std::string listing_text_of(qf::Result<NavListResult> listed, detail::SpreadTuning const& tuning)
{
    if (!listed)
        return "error: " + listed.error().message;
    auto text = nav_list_text(std::move(listed).value(), tuning);
    return std::string(text.begin(), text.end());
}

TEST_F(Listing, ManyThreadsAnswerAsOneDoes)
{
    auto dir = make_wide_awkward_folder(root() / "wide");
    detail::SpreadTuning one;
    one.max_threads = 1;
    for (bool show_hidden : { false, true }) {
        auto const serial
            = listing_text_of(list_directory_worker(nav_host(), dir.string(), show_hidden, one), one);
        // Without this check two listings that failed alike would compare as equal.
        ASSERT_EQ(serial.rfind("{\"path\":", 0), 0u) << serial;
        EXPECT_NE(serial.find("\"name\":\"Report.lnk\",\"kind\":\"file\",\"linkTarget\":\"C:\\\\Data"),
            std::string::npos);
        EXPECT_EQ(serial.find("also-listed") == std::string::npos, !show_hidden);
        EXPECT_NE(serial.find("\"name\":\"file_507\\\".TXT\""), std::string::npos);
        // The pairs vary how the rows are shared out, with per_thread down to 1 and up to 64
        // threads; the text must not depend on it.
        for (auto [per_thread, threads] :
            { std::pair<size_t, unsigned> { 1, 4 }, { 64, 4 }, { 200, 3 }, { 1, 64 } }) {
            detail::SpreadTuning spread;
            spread.per_thread = per_thread;
            spread.max_threads = threads;
            EXPECT_EQ(
                listing_text_of(list_directory_worker(nav_host(), dir.string(), show_hidden, spread), spread),
                serial)
                << per_thread << " per thread, up to " << threads << ", hidden shown " << show_hidden;
        }
    }
}

TEST_F(Listing, AnEntryThatVanishesAfterTheNamesAreReadIsLeftOut)
{
    auto dir = root() / "d";
    for (int i = 0; i < 300; ++i)
        qf::test::write_text(dir / ("f" + std::to_string(i)), "");
    for (unsigned threads : { 1u, 4u }) {
        qf::test::write_text(dir / "gone", "");
        qf::test::write_text(dir / "gone2", "");
        detail::SpreadTuning tuning;
        tuning.per_thread = 16;
        tuning.max_threads = threads;
        // Runs between reading the names and reading the details, so both files are in the list of
        // names but can no longer be looked up. They are written again in each round for this
        // reason.
        tuning.after_names = [&] {
            std::filesystem::remove(dir / "gone");
            std::filesystem::remove(dir / "gone2");
        };
        auto listed = list_directory_worker(nav_host(), dir.string(), false, tuning);
        ASSERT_TRUE(listed) << listed.error().message;
        auto names = names_of(listed->entries());
        EXPECT_EQ(names.size(), 300u) << threads;
        EXPECT_EQ(listed->file_count, 300u);
        EXPECT_EQ(std::count(names.begin(), names.end(), "gone"), 0);
        // Names compare as text and not as numbers, so f99 comes after f299.
        EXPECT_EQ(names.front(), "f0");
        EXPECT_EQ(names.back(), "f99");
    }
}

TEST_F(Listing, BareNetworkHostsAreRecognised)
{
    // A server name alone counts, with or without backslashes at its end; a share after it or a
    // missing name gives an empty answer.
    EXPECT_EQ(bare_network_host("\\\\server"), "server");
    EXPECT_EQ(bare_network_host("\\\\server\\\\\\"), "server");
    EXPECT_EQ(bare_network_host("\\\\server\\share"), "");
    EXPECT_EQ(bare_network_host("\\\\"), "");
    // Without a share lister on this host a bare host answers no shares, not an error.
    auto path = std::string(getenv("PATH") ? getenv("PATH") : "");
    ::setenv("PATH", (root() / "nobin").c_str(), 1);
    // PATH now names a folder the test never made, so no lister can be found there. It is put back
    // before the ASSERT, which would leave the test at once on failure.
    auto listed = list_directory_worker(nav_host(), "\\\\server\\", false);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->path, "\\\\server");
    EXPECT_TRUE(listed->entries().empty());
}

TEST_F(Listing, ReadsSharesFromTheListerAndStopsItAtTheDeadline)
{
    // A stand-in share lister on PATH: prints a share table for "//fast" and hangs for "//slow". The host
    // reaches it as one argument: a name with shell characters stays text.
    auto bin = root() / "bin";
    // Appends its second argument to smbclient.args beside the script, which lets the test see
    // what arrived. Of the three rows printed, docs and media are of type Disk; IPC$ is not and
    // must not be listed.
    qf::test::write_text(bin / "smbclient",
        "#!/bin/sh\n"
        "echo \"$2\" >> \"$0.args\"\n"
        "case \"$2\" in\n"
        "  //slow) sleep 30 ;;\n"
        "  *) printf 'Sharename Type Comment\\n--------- ---- -------\\ndocs Disk\\nIPC$ IPC\\nmedia Disk "
        "x\\n' ;;\n"
        "esac\n");
    std::filesystem::permissions(bin / "smbclient", std::filesystem::perms(0755));
    auto path = std::string(getenv("PATH") ? getenv("PATH") : "");
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    auto fast = list_directory_worker(nav_host(), "\\\\fast", true);
    auto odd = list_directory_worker(nav_host(), "\\\\a;touch x", false);
    auto start = std::chrono::steady_clock::now();
    auto slow = list_directory_worker(nav_host(), "\\\\slow", false);
    auto waited = std::chrono::steady_clock::now() - start;
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(fast);
    ASSERT_EQ(fast->entries().size(), 2u);
    EXPECT_EQ(fast->entries()[0].name, "docs");
    EXPECT_EQ(fast->entries()[0].path, "\\\\fast\\docs");
    EXPECT_EQ(fast->entries()[1].name, "media");
    EXPECT_EQ(fast->dir_count, 2u);
    EXPECT_EQ(fast->file_count, 0u);
    ASSERT_TRUE(odd);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "x"));
    EXPECT_NE(qf::test::read_text(bin / "smbclient.args").find("//a;touch x\n"), std::string::npos);
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->entries().empty());
    // The lower bound shows that the lister was given its full time, the upper one that it was
    // stopped: left alone it sleeps 30 s. Running out of time gives an empty list and not an
    // error.
    EXPECT_GE(waited, std::chrono::seconds(NET_VIEW_DEADLINE_SECS));
    EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST_F(Listing, UnreadableFolderFailsTheListingButNotAWalk)
{
    // Root can read a folder whatever its mode, so the checks have to run without that right. The
    // first function builds the tree and the second tests it.
    qf::test::run_unprivileged(
        [](std::filesystem::path const& dir) {
            qf::test::write_text(dir / "locked" / "inside.txt", "x");
            qf::test::write_text(dir / "open" / "seen.txt", "x");
            ::chmod((dir / "locked").c_str(), 0);
        },
        [](std::filesystem::path const& dir) {
            auto listed = list_directory_worker(nav_host(), (dir / "locked").string(), false);
            ASSERT_FALSE(listed);
            EXPECT_TRUE(listed.error().message.starts_with(
                "Failed to read directory: Permission denied (os error 13)"))
                << listed.error().message;
            // The walker gives locked both as an entry and as an error item with the same path,
            // and still reaches the contents of open.
            Walker walker(dir, {});
            WalkItem item;
            std::vector<std::string> seen;
            while (walker.next(item))
                seen.push_back((item.is_error ? "error:" : "") + item.path.lexically_relative(dir).string());
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, (std::vector<std::string> { "error:locked", "locked", "open", "open/seen.txt" }));
        });
}

TEST_F(Listing, WalkerGoesDepthFirstParentFirstAndNeverFollowsLinks)
{
    auto tree = qf::test::make_navigator_tree(root() / "tree");
    WalkOptions options;
    // Naming the host's files here turns the hidden rule on; the second walker below leaves it
    // unset and meets the hidden entries too.
    options.skip_hidden = &nav_host().files;
    Walker walker(tree, options);
    WalkItem item;
    std::vector<std::string> order;
    while (walker.next(item)) {
        ASSERT_FALSE(item.is_error);
        order.push_back(item.path.lexically_relative(tree).string());
    }
    // Every folder's contents follow it directly; the links (loop included) are leaves.
    auto pos = [&](std::string const& p) { return std::find(order.begin(), order.end(), p) - order.begin(); };
    EXPECT_EQ(pos("docs/deep") + 1, pos("docs/deep/inner.txt"));
    EXPECT_LT(pos("docs"), pos("docs/notes.txt"));
    // 10 visible names at the top, 3 in docs and 1 in docs/deep.
    EXPECT_EQ(order.size(), 14u);
    for (auto const& p : order) {
        EXPECT_FALSE(p.starts_with("to-docs/")) << p;
        EXPECT_FALSE(p.starts_with(".secret")) << p;
        EXPECT_NE(p, "listed.txt");
    }
    WalkOptions shallow;
    shallow.max_depth = 1;
    shallow.include_root = true;
    Walker top(tree, shallow);
    size_t count = 0;
    while (top.next(item)) {
        EXPECT_LE(item.depth, 1u);
        ++count;
    }
    // The root at depth 0, then its 14 entries at depth 1: the 10 visible and 4 hidden ones.
    EXPECT_EQ(count, 1u + 14u);
}

// Deep trees: the folders near the root are read as the walk goes, the deeper ones whole; either way
// every entry comes once and each folder's contents follow it.
TEST_F(Listing, WalkerKeepsItsOrderBelowTheStreamedLevels)
{
    constexpr int DEPTH = 45;
    auto dir = root() / "deep";
    std::filesystem::create_directories(dir);
    auto at = dir;
    // Each level gets one file and one folder, and at then moves into that folder, so 45 levels
    // give 90 entries.
    for (int level = 0; level < DEPTH; ++level) {
        qf::test::write_text(at / "f.txt", "x");
        at /= "d";
        std::filesystem::create_directory(at);
    }
    Walker walker(dir, {});
    WalkItem item;
    std::vector<std::string> order;
    while (walker.next(item)) {
        ASSERT_FALSE(item.is_error) << item.error;
        order.push_back(item.path.lexically_relative(dir).string());
    }
    // An exact count: together with the searches below it shows that nothing is missing or given
    // twice.
    ASSERT_EQ(order.size(), 2u * DEPTH);
    std::string folder;
    for (int level = 0; level < DEPTH; ++level) {
        auto pos
            = [&](std::string const& p) { return std::find(order.begin(), order.end(), p) - order.begin(); };
        // Names are relative to the start, so the first level has no prefix: f.txt and d, then
        // d/f.txt and d/d.
        auto sub = folder.empty() ? std::string("d") : folder + "/d";
        auto file = folder.empty() ? std::string("f.txt") : folder + "/f.txt";
        ASSERT_LT(pos(file), static_cast<long>(order.size())) << file;
        ASSERT_LT(pos(sub), static_cast<long>(order.size())) << sub;
        if (!folder.empty()) {
            EXPECT_LT(pos(folder), pos(file));
        }
        folder = sub;
    }
}

} // namespace

namespace {

// The listing's order against the plain rule (folders first, then cmp_names_folded, equal names in the
// order read) on sets of names that share long starts, differ only in letter case, end inside or right
// after the part the order compares first, and hold bytes above 0x7F.
TEST(ListingOrder, MatchesTheFoldedNameRuleOnEveryKindOfName)
{
    // The characters [, ^, _ and ` lie between Z and a in ASCII, so their place shows whether
    // letters are folded down or up: lowered, _a comes before a; raised, it would come after.
    std::vector<std::vector<std::string>> const sets {
        {},
        { "only" },
        { "b", "a", "B", "A", "b", "a" },
        { "file_000010.txt", "file_000002.txt", "FILE_000002.TXT", "file_00001.txt", "file_0000", "file_" },
        { "abcdefgh", "abcdefg", "abcdefghi", "ABCDEFGH", "abcdefgh", "abcdefgi", "abcdefgH1", "abcdefgh0" },
        { "same start here 1", "same start here 10", "same start here 2", "Same Start Here 1", "same start" },
        { "_a", "a", "[", "Z", "z", "^", "`", "{", "~", "@" },
        { "\xC3\x84rger", "arger", "\xC3\xA4rger", "Arger", "\xFF\xFE", "\x7F", "a\xC3\x84", "a" },
        { "x", "xx", "xxx", "xxxxxxxx", "xxxxxxxxx", "xxxxxxxxxx", "XXXXXXXXX", "xxxxxxxxX" },
    };
    for (auto const& names : sets) {
        for (int dir_rule = 0; dir_rule < 2; ++dir_rule) {
            // Every other row a folder, or none.
            auto is_dir = [&](size_t i) { return dir_rule == 1 && i % 2 == 1; };
            // Row numbers and not names are sorted, so rows with equal names can be told apart.
            // For b, a, B, A, b, a without folders the result is 1, 3, 5, 0, 2, 4.
            std::vector<std::uint32_t> expected(names.size());
            for (std::uint32_t i = 0; i < names.size(); ++i)
                expected[i] = i;
            std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
                if (is_dir(a) != is_dir(b))
                    return is_dir(a);
                return cmp_names_folded(names[a], names[b]) < 0;
            });
            // The return type is spelled out: without it the lambda would return a copy of the
            // string, and a view of that copy would dangle.
            auto order = detail::listing_order(
                names.size(), [&](size_t i) -> std::string_view { return names[i]; }, is_dir);
            EXPECT_EQ(order, expected) << "set of " << names.size() << ", folders " << dir_rule;
        }
    }
}

} // namespace
