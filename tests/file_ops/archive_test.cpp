/*
 * Tests zip creation and extraction against outside programs: archives made here are read by unzip
 * and zipinfo, and archives made by Python and bsdtar are extracted here. The fixture runs those
 * programs and wraps the two commands, whose JSON answers carry ok, message and outputPath. Beyond
 * plain round trips, the tests pin what stays on disk after a failure, where entries and links may
 * lead, and which times and modes come through. Each test works with real files below its own
 * folder, and several reuse the results of their earlier steps.
 */
#include "common/process.h"
#include "file_ops/archive.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace qf::file_ops;
using qf::Json;
namespace fs = std::filesystem;

namespace {

class Archive : public qf::test::FileOpsTest {
protected:
    // Only a program that cannot be run fails here, and it yields a default Output. A nonzero exit
    // code is left to the caller, who has to check status.code.
    qf::process::Output tool(std::vector<std::string> argv)
    {
        qf::process::SpawnOptions options;
        options.argv = std::move(argv);
        qf::process::RunOptions run;
        run.timeout = std::chrono::seconds(60);
        auto out = qf::process::run(options, run);
        EXPECT_TRUE(out);
        return out ? *out : qf::process::Output {};
    }
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Archives made by python's zipfile, each with its (name, data) entries, in one run.
    void craft_all(std::vector<std::pair<std::string, Entries>> const& zips)
    {
        // The layout travels as one JSON argument, so names with backslashes, dots or quotes reach
        // Python unchanged and need no escaping in the script. Pushed onto an array, each brace
        // pair becomes an array of two, the shape the script unpacks.
        Json layout = Json::array();
        for (auto const& [zip, entries] : zips) {
            Json list = Json::array();
            for (auto const& [name, data] : entries)
                list.push_back({ name, data });
            layout.push_back({ zip, list });
        }
        std::string script = "import sys, json, zipfile\n"
                             "for path, entries in json.loads(sys.argv[1]):\n"
                             "    with zipfile.ZipFile(path, 'w') as z:\n"
                             "        for name, data in entries:\n"
                             "            z.writestr(name, data)\n";
        // An ASSERT needs a void function and returns only from this helper, so the calling test
        // goes on after a failure.
        ASSERT_EQ(tool({ "python3", "-c", script, layout.dump() }).status.code, 0);
    }
    void craft(std::string const& zip, Entries const& entries) { craft_all({ { zip, entries } }); }
    // Braces around a single path make a one-element array. A null destination leaves the choice
    // to the command, which puts photos.zip beside photos.
    Json compress(Json paths, Json dest = nullptr)
    {
        return call("archive_compress_zip", { { "paths", paths }, { "destZip", dest } });
    }
    Json extract(std::string const& zip, Json dest = nullptr)
    {
        return call("archive_extract_zip", { { "zipPath", zip }, { "destDir", dest } });
    }
};

} // namespace

TEST_F(Archive, CompressedArchivesPassZipinfoAndUnzip)
{
    file("photos/a.jpg", "AAAA");
    file("photos/sub/b.jpg", "BB");
    auto made = compress({ at("photos") });
    EXPECT_EQ(
        made, (Json { { "ok", true }, { "message", "Compressed" }, { "outputPath", at("photos.zip") } }));
    // unzip -t unpacks every entry in memory and compares checksums, so the data is checked by a
    // second implementation.
    auto test = tool({ "unzip", "-t", at("photos.zip") });
    EXPECT_EQ(test.status.code, 0) << test.out;
    auto info = tool({ "zipinfo", at("photos.zip") });
    // Folders before their contents, with their own modes.
    auto dir_line = info.out.find("drwxr-xr-x");
    auto file_line = info.out.find("-rw-r--r--");
    ASSERT_NE(dir_line, std::string::npos) << info.out;
    ASSERT_NE(file_line, std::string::npos);
    // The line break after the name ties the match to the folder's own line; without it "photos/"
    // would also be found in the entries below it.
    EXPECT_LT(info.out.find("photos/\n"), info.out.find("photos/sub/\n"));
    EXPECT_LT(info.out.find("photos/sub/\n"), info.out.find("photos/sub/b.jpg"));
    // zipinfo prints defN for deflated data, so this shows that content was compressed and not
    // just stored.
    EXPECT_NE(info.out.find("defN"), std::string::npos);

    // Relies on the photos.zip made above: an existing target is refused, not overwritten.
    EXPECT_EQ(compress({ at("photos") })["message"], "Target already exists: " + at("photos.zip"));
    EXPECT_EQ(compress({ "  " })["message"], "No paths to compress");
    EXPECT_EQ(compress({ at("missing") })["message"], "Path not found: " + at("missing"));
    // An explicit target is used as given; no .zip is appended to "out".
    EXPECT_EQ(compress({ at("photos/a.jpg") }, at("out"))["outputPath"], at("out"));
    // Both files would become the entry a.jpg. The clash comes up while the archive is being
    // written, so neither the target nor the temporary .qfd-zip- file may be left behind.
    file("other/a.jpg", "again");
    auto clash = compress({ at("photos/a.jpg"), at("other/a.jpg") }, at("clash.zip"));
    EXPECT_TRUE(clash["message"].get<std::string>().starts_with("Failed to start zip entry: "))
        << clash.dump();
    EXPECT_FALSE(present("clash.zip"));
    for (auto const& entry : fs::directory_iterator(m_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".qfd-zip-"));
}

TEST_F(Archive, ExtractsToTheDefaultFolderAndNeverIntoAnExistingOne)
{
    // The "." part vanishes, so a/./b.txt lands at a/b.txt, and a name ending in a backslash makes
    // a folder.
    craft(at("pack.zip"), { { "a/./b.txt", "b" }, { "dir\\", "" }, { "top.txt", "t" } });
    auto result = extract(at("pack.zip"));
    EXPECT_EQ(result, (Json { { "ok", true }, { "message", "Extracted" }, { "outputPath", at("pack") } }));
    EXPECT_EQ(content("pack/a/b.txt"), "b");
    EXPECT_TRUE(fs::is_directory(at("pack/dir")));
    // The user's edit of the first extraction stays; later ones go to "pack (2)", "pack (3)".
    file("pack/top.txt", "changed");
    EXPECT_EQ(extract(at("pack.zip"))["outputPath"], at("pack (2)"));
    EXPECT_EQ(content("pack/top.txt"), "changed");
    EXPECT_EQ(content("pack (2)/top.txt"), "t");
    EXPECT_EQ(extract(at("pack.zip"))["outputPath"], at("pack (3)"));
    EXPECT_EQ(content("pack (3)/a/b.txt"), "b");
}

// An archive of the longest name is extracted beside itself again and again: the numbered folders fit,
// also once the number has two digits.
TEST_F(Archive, ArchivesWithTheLongestNamesExtractToNumberedFoldersThatFit)
{
    // 251 characters plus ".zip" make 255, the longest file name common Linux file systems take.
    // The bare stem fits, and so does the stem with " (2)" at 251 + 4 = 255, but " (10)" would
    // give 256, so from there on the stem has to be shortened.
    auto stem = std::string(251, 'z');
    craft(at(stem + ".zip"), { { "top.txt", "t" } });
    EXPECT_EQ(extract(at(stem + ".zip"))["outputPath"], at(stem));
    for (int n = 2; n <= 10; ++n) {
        auto mark = " (" + std::to_string(n) + ")";
        auto result = extract(at(stem + ".zip"));
        ASSERT_TRUE(result["ok"]) << result.dump();
        auto folder_name = fs::path(result["outputPath"].get<std::string>()).filename().string();
        // Whatever is cut must come from the stem: the number has to stay whole, or later folders
        // would collide.
        EXPECT_TRUE(folder_name.ends_with(mark)) << folder_name;
        EXPECT_LE(folder_name.size(), 255u);
        EXPECT_EQ(content(folder_name + "/top.txt"), "t");
    }
}

TEST_F(Archive, HostileEntriesNeverWriteOutsideTheDestination)
{
    // The ways a name can fail: climbing, absolute, with a drive letter, climbing with backslashes
    // as separators, nothing left but dots, and climbing further than an earlier part went down.
    std::string const names[]
        = { "../evil.txt", "/abs.txt", "C:x.txt", "a\\..\\..\\evil.txt", "./.", "ok/../../evil.txt" };
    std::vector<std::pair<std::string, Entries>> zips;
    for (size_t i = 0; i < std::size(names); ++i)
        zips.push_back(
            { at("hostile" + std::to_string(i) + ".zip"), { { "first.txt", "1" }, { names[i], "bad" } } });
    zips.push_back({ at("through.zip"), { { "sub/x.txt", "x" } } });
    zips.push_back({ at("over.zip"), { { "secret", "replaced" } } });
    // All archives are made in a single Python run.
    craft_all(zips);
    for (size_t i = 0; i < std::size(names); ++i) {
        // An explicit destination may already exist, unlike the default folder, so all rounds
        // share box/dest and first.txt is written again each time.
        auto result = extract(zips[i].first, at("box/dest"));
        EXPECT_EQ(result["message"], "Unsafe zip entry path: " + names[i]);
        EXPECT_TRUE(result["outputPath"].is_null());
        EXPECT_EQ(content("box/dest/first.txt"), "1"); // entries before it stay
        // One level up from box/dest is box, two levels up is the test folder; both places are
        // checked.
        EXPECT_FALSE(present("box/evil.txt"));
        EXPECT_FALSE(present("evil.txt"));
    }
    // Links already in the destination are not followed out of it.
    folder("outside");
    file("outside/secret", "keep");
    folder("linked");
    fs::create_symlink(at("outside"), at("linked/sub"));
    // Here the link stands for a folder on the way to the file, so writing would go through it
    // into "outside". The entry is refused.
    EXPECT_EQ(extract(at("through.zip"), at("linked"))["message"], "Unsafe zip entry path: sub/x.txt");
    EXPECT_FALSE(present("outside/x.txt"));
    // Here the link is the last part of the path. It is replaced by a regular file, so the file it
    // pointed to keeps its content.
    fs::create_symlink(at("outside/secret"), at("linked/secret"));
    EXPECT_TRUE(extract(at("over.zip"), at("linked"))["ok"]);
    EXPECT_EQ(content("outside/secret"), "keep");
    EXPECT_EQ(content("linked/secret"), "replaced");
    EXPECT_FALSE(fs::is_symlink(at("linked/secret")));
}

TEST_F(Archive, DamagedArchivesLeaveNoPartialFiles)
{
    // Python's writestr stores data uncompressed by default, so the run of "q" can be found as it
    // is in the archive's bytes.
    craft(at("crc.zip"), { { "data.bin", std::string(5000, 'q') } });
    // Flip a byte of the stored data: the checksum no longer matches.
    auto bytes = content("crc.zip");
    auto at_data = bytes.find(std::string(100, 'q'));
    ASSERT_NE(at_data, std::string::npos);
    // Offset 50 lies well inside the run. The length stays the same, so the offsets in the
    // archive's directory still hold and only the checksum is wrong.
    bytes[at_data + 50] = 'r';
    qf::test::write_text(at("crc.zip"), bytes);
    auto result = extract(at("crc.zip"), at("crc"));
    EXPECT_TRUE(
        result["message"].get<std::string>().starts_with("Failed to extract " + at("crc/data.bin") + ": "))
        << result.dump();
    // Neither the half-written file nor a temporary one may remain; the destination itself stays.
    EXPECT_TRUE(fs::is_empty(at("crc")));

    file("not.zip", "plain text");
    // The default folder is left in place, even though the file turns out not to be a zip.
    EXPECT_TRUE(extract(at("not.zip"))["message"].get<std::string>().starts_with("Invalid zip: "));
    EXPECT_TRUE(fs::is_directory(at("not")));
    // A folder with a zip name is reported as not found.
    folder("folder.zip");
    EXPECT_EQ(extract(at("folder.zip"))["message"], "ZIP not found: " + at("folder.zip"));
}

TEST_F(Archive, TimesAndModesTravelBothWaysAndForeignWritersAreRead)
{
    file("pack/bin/run.sh", "#!/bin/sh\n");
    file("pack/notes.txt", "n");
    fs::permissions(at("pack/bin/run.sh"), fs::perms(0755));
    fs::permissions(at("pack/notes.txt"), fs::perms(0640));
    // Long before the DOS range ends and at an odd second, which DOS time cannot hold.
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 3);
    // Cut to whole seconds because the checks compare for equality; a fraction lost in the archive
    // would fail them.
    old_time = std::chrono::time_point_cast<std::chrono::seconds>(old_time) + std::chrono::seconds(1);
    // Set after all files are in place, since creating an entry changes its folder's time.
    // Extraction has the same constraint: these checks pass only if a folder gets its time after
    // its contents.
    for (auto const* name : { "pack/bin/run.sh", "pack/notes.txt", "pack/bin", "pack" })
        fs::last_write_time(at(name), old_time);
    // One check for all three extractions; "who" tells in a failure which program wrote or read
    // the archive.
    auto check = [&](std::string const& root, std::string const& who) {
        EXPECT_EQ(fs::status(root + "/pack/bin/run.sh").permissions(), fs::perms(0755)) << who;
        EXPECT_EQ(fs::status(root + "/pack/notes.txt").permissions(), fs::perms(0640)) << who;
        for (auto const* name : { "pack/bin/run.sh", "pack/notes.txt", "pack/bin", "pack" })
            EXPECT_EQ(fs::last_write_time(root + "/" + name), old_time) << who << " " << name;
    };

    // Ours, read back by us and by unzip.
    ASSERT_TRUE(compress({ at("pack") }, at("ours.zip"))["ok"]);
    ASSERT_TRUE(extract(at("ours.zip"), at("back"))["ok"]);
    check(at("back"), "ours");
    folder("unzipped");
    // A second reader finds the same times and modes, so they are stored in fields that other
    // programs understand as well.
    ASSERT_EQ(tool({ "unzip", "-q", at("ours.zip"), "-d", at("unzipped") }).status.code, 0);
    check(at("unzipped"), "unzip");

    // Written by libarchive: read without complaint, with its times and modes.
    auto made = tool({ "bsdtar", "--format", "zip", "-C", at(""), "-cf", at("bsd.zip"), "pack" });
    ASSERT_EQ(made.status.code, 0) << made.err;
    auto from_bsd = extract(at("bsd.zip"), at("from-bsd"));
    ASSERT_TRUE(from_bsd["ok"]) << from_bsd.dump();
    check(at("from-bsd"), "bsdtar");
}

TEST_F(Archive, LargeFilesManyEntriesAndNonAsciiNamesSurviveTheRoundTrip)
{
    // A file larger than the read block and, being incompressible, than the writer's output buffer.
    std::string noise(3 * 1024 * 1024 + 17, '\0');
    std::uint32_t seed = 12345;
    for (auto& c : noise) {
        // A fixed seed gives the same bytes in each run. Only the top eight bits are used: the low
        // bits of such a generator repeat after short periods (the lowest byte every 256 steps),
        // and deflate would shrink that.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    file("pack/big.bin", noise);
    file("pack/größe é.txt", "umlaut");
    ASSERT_TRUE(compress({ at("pack") }, at("pack.zip"))["ok"]);
    ASSERT_TRUE(extract(at("pack.zip"), at("back"))["ok"]);
    EXPECT_EQ(content("back/pack/big.bin"), noise);
    EXPECT_EQ(content("back/pack/größe é.txt"), "umlaut");

    // More entries than the plain end record can count: the zip64 end records hold the count.
    for (int i = 0; i < 66000; ++i)
        qf::test::write_text(at("many/" + std::to_string(i)), "");
    ASSERT_TRUE(compress({ at("many") }, at("many.zip"))["ok"]);
    auto header = tool({ "zipinfo", "-h", at("many.zip") });
    EXPECT_NE(header.out.find("number of entries: 66001"), std::string::npos)
        << header.out; // folder and files
    // Makes unzip walk all entries as well, not just read the count from the header.
    auto listed = tool({ "unzip", "-tq", at("many.zip") });
    EXPECT_EQ(listed.status.code, 0) << listed.out;
}

namespace {

// One entry of a crafted archive: its name, data, and the external attributes a writer stores.
struct Crafted {
    std::string name;
    std::string data;
    unsigned mode; // type and permission bits
    int system { 3 }; // 3 for Unix; 0 for DOS with the Unix mode beside its attributes (0x8000)
};

std::string craft_script()
{
    // The Unix mode goes into the upper 16 bits of the external attributes, which writestr has no
    // plain argument for, hence the ZipInfo. Takes one archive per run and four fields per entry,
    // in the order name, data, mode, system.
    return "import sys, json, zipfile\n"
           "path, entries = json.loads(sys.argv[1])\n"
           "with zipfile.ZipFile(path, 'w') as z:\n"
           "    for name, data, mode, system in entries:\n"
           "        info = zipfile.ZipInfo(name)\n"
           "        info.create_system = system\n"
           "        info.external_attr = (mode << 16) | (0x8000 | 0x20 if system == 0 else 0)\n"
           "        z.writestr(info, data)\n";
}

} // namespace

// Links written by bsdtar (and by tools that mark a Unix mode beside DOS attributes) come back as links when
// they lead inside the destination; any other link refuses the archive and none of its links stays.
TEST_F(Archive, LinksAreExtractedAsLinksOnlyWhenTheyLeadInside)
{
    file("tree/real.txt", "real");
    folder("tree/sub");
    fs::create_symlink("real.txt", at("tree/inside"));
    // Climbs one level but stays within the tree, so ".." alone is no ground for refusal.
    fs::create_symlink("../real.txt", at("tree/sub/up"));
    fs::create_directory_symlink("sub", at("tree/to-sub"));
    auto made = tool({ "bsdtar", "--format", "zip", "-C", at(""), "-cf", at("bsd.zip"), "tree" });
    ASSERT_EQ(made.status.code, 0) << made.err;
    auto result = extract(at("bsd.zip"), at("out"));
    ASSERT_TRUE(result["ok"]) << result.dump();
    for (auto const& [link, target] :
        std::vector<std::pair<std::string, std::string>> { { "out/tree/inside", "real.txt" },
            { "out/tree/sub/up", "../real.txt" }, { "out/tree/to-sub", "sub" } }) {
        ASSERT_TRUE(fs::is_symlink(at(link))) << link;
        // The target text must come back as written, relative and unresolved.
        EXPECT_EQ(fs::read_symlink(at(link)).string(), target);
    }
    EXPECT_EQ(content("out/tree/sub/up"), "real");

    folder("outside");
    using Case = std::pair<std::vector<Crafted>, std::string>;
    // Mode 0120777 marks a symbolic link, whose data is its target; the second member is the entry
    // the error must name. In the fourth case, "d/l2/../.." cancels out to the top when read as
    // text. Followed on disk, d/l2 already is the top, and the two ".." climb two levels above it.
    // So links have to be judged together, and the blame falls on x, not on d/l2. In the last case
    // the target does not exist, so refusal cannot depend on finding it.
    std::vector<Case> const cases = {
        { { { "a/ok", "x", 0100644 }, { "a/abs", at("outside"), 0120777 } }, "a/abs" },
        { { { "a/up", "../../outside", 0120777 } }, "a/up" },
        { { { "a/dos-up", "../..", 0120777, 0 } }, "a/dos-up" },
        // Each inside by its own text, outside together: d/l2 is the archive's top, x climbs above it.
        { { { "d/l2", "..", 0120777 }, { "x", "d/l2/../..", 0120777 }, { "keep", "k", 0100644 } }, "x" },
        { { { "d/l2", "..", 0120777 }, { "y", "d/l2/../../outside/none", 0120777 } }, "y" },
    };
    int n = 0;
    for (auto const& [entries, refused] : cases) {
        Json list = Json::array();
        for (auto const& e : entries)
            list.push_back({ e.name, e.data, e.mode, e.system });
        auto zip = at("hostile" + std::to_string(n) + ".zip");
        // Raised only after the archive's name was built, so archive and destination share a
        // number.
        auto dest = "dest" + std::to_string(n++);
        ASSERT_EQ(tool({ "python3", "-c", craft_script(), Json({ zip, list }).dump() }).status.code, 0);
        auto hostile = extract(zip, at(dest));
        EXPECT_FALSE(hostile["ok"]) << zip;
        EXPECT_EQ(hostile["message"], "Unsafe zip entry (symbolic link): " + refused);
        // The iterator does not follow links, so a link left behind is seen as itself. This
        // includes links that were acceptable alone, such as d/l2.
        for (auto const& entry : fs::recursive_directory_iterator(at(dest)))
            EXPECT_FALSE(entry.is_symlink()) << entry.path();
    }
    EXPECT_TRUE(fs::is_empty(at("outside")));
    // Only links are withdrawn: a regular file extracted before the refusal stays.
    EXPECT_EQ(content("dest0/a/ok"), "x");
}

// Modes come from the archive less the umask: never more bits than the archive gives, and never group- or
// world-writable bits it did not carry.
TEST_F(Archive, ExtractedModesAreTheArchivesLessTheUmask)
{
    // The last entry is marked as DOS, yet its Unix mode must be honored as well.
    std::vector<Crafted> const entries = { { "all.sh", "#!/bin/sh\n", 0100777 }, { "ro.txt", "r", 0100444 },
        { "shared.txt", "s", 0100664 }, { "dir/", "", 040777 }, { "dos.txt", "d", 0100640, 0 } };
    Json list = Json::array();
    for (auto const& e : entries)
        list.push_back({ e.name, e.data, e.mode, e.system });
    ASSERT_EQ(
        tool({ "python3", "-c", craft_script(), Json({ at("modes.zip"), list }).dump() }).status.code, 0);
    // The umask belongs to the whole process, so it is set just around the extraction and restored
    // before the ASSERT, which could leave the test early.
    auto old_mask = ::umask(027);
    auto result = extract(at("modes.zip"), at("modes"));
    ::umask(old_mask);
    ASSERT_TRUE(result["ok"]) << result.dump();
    struct Expect {
        char const* name;
        unsigned mode;
    };
    // A umask of 027 takes away group write and all rights of others: 0777 becomes 0750, 0664
    // becomes 0640 and 0444 becomes 0440, while 0640 has nothing to lose.
    for (auto [name, mode] : { Expect { "modes/all.sh", 0750 }, Expect { "modes/ro.txt", 0440 },
             Expect { "modes/shared.txt", 0640 }, Expect { "modes/dir", 0750 },
             Expect { "modes/dos.txt", 0640 } })
        EXPECT_EQ(static_cast<unsigned>(fs::status(at(name)).permissions()), mode) << name;
}
