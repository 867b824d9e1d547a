#include "command_call.h"
#include "file_ops/commands.h"
#include "file_ops/paths.h"
#include "file_ops/transfer.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace qf::file_ops;
using qf::Json;
namespace fs = std::filesystem;

namespace {

class Transfer : public qf::test::FileOpsTest {
protected:
    Json copy(Json sources, std::string const& dest, Json conflict = nullptr, Json task = nullptr)
    {
        return call("file_ops_copy",
            { { "sources", sources }, { "destDir", dest }, { "conflict", conflict }, { "taskId", task } });
    }
    Json move(Json sources, std::string const& dest, Json conflict = nullptr, Json task = nullptr)
    {
        return call("file_ops_move",
            { { "sources", sources }, { "destDir", dest }, { "conflict", conflict }, { "taskId", task } });
    }
    std::vector<std::string> leftovers(std::string const& dir)
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with(".qfd-staging-"))
                names.push_back(entry.path().filename().string());
        return names;
    }
};

} // namespace

TEST_F(Transfer, PoliciesInTheSameFolder)
{
    file("a.txt", "A");
    EXPECT_EQ(copy({ at("a.txt") }, at(""))["paths"], Json({ at("a - Copy.txt") }));
    EXPECT_EQ(content("a - Copy.txt"), "A");
    EXPECT_EQ(copy({ at("a.txt") }, at(""), "replace")["paths"], Json({ at("a.txt") }));
    EXPECT_EQ(copy({ at("a.txt") }, at(""), "skip")["paths"], Json::array());
    EXPECT_EQ(copy({ at("a.txt") }, at(""), "Replace")["paths"], Json({ at("a - Copy (2).txt") }));
    // A move into the folder it lies in changes nothing.
    EXPECT_EQ(move({ at("a.txt") }, m_dir.string())["paths"], Json({ at("a.txt") }));
    EXPECT_TRUE(leftovers(at("")).empty());
}

TEST_F(Transfer, ReplaceSwapsKindsAndMergeAppliesThePolicyInside)
{
    file("src/x", "file");
    file("dst/x/inner", "old");
    auto replaced = copy({ at("src/x") }, at("dst"), "replace");
    EXPECT_TRUE(replaced["ok"]);
    EXPECT_EQ(content("dst/x"), "file");
    // The folder it replaced went to the trash whole.
    EXPECT_EQ(replaced["replaced"], Json({ at("dst/x") }));
    auto trash = own_trash();
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0]["originalPath"], at("dst/x"));
    EXPECT_EQ(qf::test::read_text(trash[0]["recyclePath"].get<std::string>() + "/inner"), "old");

    file("tree/keep.txt", "new");
    file("tree/fresh.txt", "fresh");
    file("out/tree/keep.txt", "old");
    auto merged = copy({ at("tree") }, at("out"), "skip");
    EXPECT_EQ(merged["paths"], Json({ at("out/tree/fresh.txt") }));
    EXPECT_EQ(content("out/tree/keep.txt"), "old");
    EXPECT_TRUE(leftovers(at("dst")).empty());
    EXPECT_TRUE(leftovers(at("out/tree")).empty());
}

// What a paste with Replace pushes out goes to the trash under its own path, for a copy, a move and the
// entries inside a merge, with a task or without; the undo's restore swaps each back.
TEST_F(Transfer, ReplacedEntriesGoToTheTrashAndComeBackInPlaceOfTheirReplacement)
{
    struct Case {
        char const* command;
        Json task;
    };
    Case const cases[] = { { "file_ops_copy", nullptr }, { "file_ops_copy", "t1" },
        { "file_ops_move", nullptr }, { "file_ops_move", "t2" } };
    int round = 0;
    for (auto const& c : cases) {
        auto base = "r" + std::to_string(round++) + "/";
        file(base + "src/a.txt", "new a");
        file(base + "src/box/in.txt", "new in");
        file(base + "src/box/fresh.txt", "fresh");
        file(base + "dst/a.txt", "old a");
        file(base + "dst/box/in.txt", "old in");
        auto result = call(c.command,
            { { "sources", { at(base + "src/a.txt"), at(base + "src/box") } },
                { "destDir", at(base + "dst") }, { "conflict", "replace" }, { "taskId", c.task } });
        ASSERT_TRUE(result["ok"]) << c.command << result.dump();
        EXPECT_EQ(result["replaced"], Json({ at(base + "dst/box/in.txt"), at(base + "dst/a.txt") }))
            << c.command << c.task;
        EXPECT_EQ(content(base + "dst/a.txt"), "new a");
        EXPECT_EQ(content(base + "dst/box/in.txt"), "new in");
        EXPECT_TRUE(leftovers(at(base + "dst")).empty());
        EXPECT_TRUE(leftovers(at(base + "dst/box")).empty());

        // The undo of the replace: the old entries come back, what replaced them goes to the trash.
        auto back = call("file_ops_restore",
            { { "paths", { at(base + "dst/a.txt"), at(base + "dst/box/in.txt"), at(base + "dst/none") } },
                { "conflict", "replace" } });
        EXPECT_EQ(back["paths"], Json({ at(base + "dst/a.txt"), at(base + "dst/box/in.txt") }))
            << back.dump();
        EXPECT_EQ(content(base + "dst/a.txt"), "old a");
        EXPECT_EQ(content(base + "dst/box/in.txt"), "old in");
        auto trash = own_trash();
        std::vector<std::string> held;
        for (auto const& item : trash)
            held.push_back(qf::test::read_text(item["recyclePath"].get<std::string>()));
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, (std::vector<std::string> { "new a", "new in" })) << trash.dump();
        call("file_ops_delete_permanent", { { "paths", [&] {
                                                 Json paths = Json::array();
                                                 for (auto const& item : trash)
                                                     paths.push_back(item["recyclePath"]);
                                                 return paths;
                                             }() } });
    }
}

namespace {

// A trash that serves no volume (a tmpfs without a usable trash folder), or one that says it serves the
// volume and then fails to take the entry.
class UnusableTrash final : public qf::platform::RecycleBinAdapter {
public:
    explicit UnusableTrash(bool claims_volume)
        : m_claims_volume(claims_volume)
    {
    }
    qf::Result<void> delete_item(std::string const&, std::string const&) override
    {
        return qf::Error { "Failed to move to Recycle Bin: no trash" };
    }
    qf::Result<std::vector<qf::platform::RecycleBinItem>> list() override { return qf::Error { "no trash" }; }
    qf::Result<std::vector<std::string>> restore(std::vector<std::string> const&) override
    {
        return qf::Error { "no trash" };
    }
    bool supports_list_restore() const override { return false; }
    bool volume_supports_recycle_bin(std::string_view) const override { return m_claims_volume; }

private:
    bool m_claims_volume;
};

} // namespace

// Where the trash cannot take what a replace pushes out, the run refuses before it places anything, unless
// the caller agreed to delete it for good; a trash that fails after all leaves the old entry beside its name.
TEST_F(Transfer, AReplaceTheTrashCannotTakeIsRefusedUntilConfirmed)
{
    struct Case {
        bool move;
        std::string replaced; // below dst, the entry the replace meets
    };
    Case const cases[]
        = { { false, "a.txt" }, { true, "a.txt" }, { false, "box/in.txt" }, { true, "box/in.txt" } };
    int round = 0;
    for (auto const& c : cases) {
        auto base = "u" + std::to_string(round++) + "/";
        file(base + "src/fresh.txt", "fresh");
        file(base + "src/" + c.replaced, "new");
        file(base + "dst/" + c.replaced, "old");
        auto top = c.replaced.substr(0, c.replaced.find('/'));
        std::vector<std::string> sources { at(base + "src/fresh.txt"), at(base + "src/" + top) };
        auto engine = c.move ? move_entries : copy_entries;
        auto label = std::string(c.move ? "move " : "copy ") + c.replaced;

        UnusableTrash none(false);
        RunContext refused_run(qf::test::host_rules(), nullptr, {}, &none);
        auto refused = engine(sources, at(base + "dst"), ConflictPolicy::Replace, refused_run);
        ASSERT_FALSE(refused) << label;
        auto name = fs::path(c.replaced).filename().string();
        EXPECT_EQ(refused.error().message,
            "Cannot move the replaced item '" + name
                + "' to the Recycle Bin; confirm to delete it permanently");
        // Nothing was placed or replaced, the sources are all there.
        EXPECT_FALSE(present(base + "dst/fresh.txt")) << label;
        EXPECT_EQ(content(base + "dst/" + c.replaced), "old") << label;
        EXPECT_EQ(content(base + "src/" + c.replaced), "new") << label;
        EXPECT_TRUE(present(base + "src/fresh.txt")) << label;

        // A trash that claims the volume and then refuses the entry: the old entry stays, visibly.
        UnusableTrash failing(true);
        RunContext kept_run(qf::test::host_rules(), nullptr, {}, &failing);
        ASSERT_TRUE(engine(sources, at(base + "dst"), ConflictPolicy::Replace, kept_run)) << label;
        EXPECT_EQ(content(base + "dst/" + c.replaced), "new") << label;
        auto kept = fs::path(base + "dst/" + c.replaced)
                        .replace_filename(fs::path(name).stem().string() + " (replaced)"
                            + fs::path(name).extension().string());
        EXPECT_EQ(content(kept.string()), "old") << label;
        EXPECT_TRUE(leftovers(at(fs::path(base + "dst/" + c.replaced).parent_path().string())).empty());
        // The run says where it was kept, so the user can be told.
        ASSERT_EQ(kept_run.kept_replaced.size(), 1u) << label;
        EXPECT_EQ(kept_run.kept_replaced[0].first, at(base + "dst/" + c.replaced)) << label;
        EXPECT_EQ(kept_run.kept_replaced[0].second, at(kept.string())) << label;
        EXPECT_TRUE(kept_run.replaced.empty()) << label;

        // Agreed to: the old entry goes for good, and nothing else is left.
        file(base + "again/" + c.replaced, "newer");
        RunContext agreed_run(qf::test::host_rules(), nullptr, {}, &none);
        agreed_run.permanent_replace = true;
        ASSERT_TRUE(
            engine({ at(base + "again/" + top) }, at(base + "dst"), ConflictPolicy::Replace, agreed_run))
            << label;
        EXPECT_EQ(content(base + "dst/" + c.replaced), "newer") << label;
        EXPECT_TRUE(leftovers(at(fs::path(base + "dst/" + c.replaced).parent_path().string())).empty());
    }
    // Through the command: the refusal carries its code and the name, and the flag lets it through.
    file("cmd/src/a.txt", "new");
    file("cmd/dst/a.txt", "old");
    qf::test::FakeHostServices services;
    UnusableTrash none(false);
    services.recycle_bin = &none;
    qf::ipc::CommandTable table;
    register_commands(table, { .rules = qf::test::host_rules(), .services = services });
    auto call_with_services = [&](Json const& args) {
        auto answer = qf::test::call_on(table, "file_ops_copy", args);
        return answer ? *answer : Json();
    };
    auto args = Json { { "sources", { at("cmd/src/a.txt") } }, { "destDir", at("cmd/dst") },
        { "conflict", "replace" }, { "taskId", "refused" } };
    auto answer = call_with_services(args);
    EXPECT_EQ(answer["errorCode"], "replace_permanent") << answer.dump();
    EXPECT_EQ(answer["errorParams"], Json({ { "name", "a.txt" } }));
    EXPECT_EQ(content("cmd/dst/a.txt"), "old");
    // Nothing ran: the task reports no progress while the user is asked.
    EXPECT_TRUE(m_events->payloads("file-ops-progress").empty());
    args["permanentReplace"] = true;
    EXPECT_TRUE(call_with_services(args)["ok"]);
    EXPECT_EQ(content("cmd/dst/a.txt"), "new");

    // A rename onto an existing file asks the same.
    file("cmd/dst/b.txt", "b");
    auto rename = [&](Json extra) {
        Json call_args = { { "path", at("cmd/dst/b.txt") }, { "newName", "a.txt" }, { "replace", true } };
        call_args.update(extra);
        auto renamed = qf::test::call_on(table, "file_ops_rename", call_args);
        return renamed ? *renamed : Json();
    };
    EXPECT_EQ(rename(Json::object())["errorCode"], "replace_permanent");
    EXPECT_EQ(content("cmd/dst/a.txt"), "new");
    EXPECT_EQ(content("cmd/dst/b.txt"), "b");
    EXPECT_TRUE(rename({ { "permanentReplace", true } })["ok"]);
    EXPECT_EQ(content("cmd/dst/a.txt"), "b");
    EXPECT_FALSE(present("cmd/dst/b.txt"));
    EXPECT_TRUE(leftovers(at("cmd/dst")).empty());

    // A trash that claims the volume and then refuses: the answers of a copy and of a rename name where the
    // old entry was kept.
    UnusableTrash failing(true);
    services.recycle_bin = &failing;
    file("cmd/src/a.txt", "newest");
    args.erase("permanentReplace");
    args["taskId"] = "kept";
    answer = call_with_services(args);
    EXPECT_TRUE(answer["ok"]) << answer.dump();
    EXPECT_EQ(answer["keptReplaced"],
        Json::array({ { { "path", at("cmd/dst/a.txt") }, { "keptAs", at("cmd/dst/a (replaced).txt") } } }))
        << answer.dump();
    EXPECT_EQ(content("cmd/dst/a (replaced).txt"), "b");
    file("cmd/dst/c.txt", "c");
    auto renamed = qf::test::call_on(table, "file_ops_rename",
        Json { { "path", at("cmd/dst/c.txt") }, { "newName", "a.txt" }, { "replace", true } });
    ASSERT_TRUE(renamed);
    EXPECT_EQ((*renamed)["keptReplaced"],
        Json::array(
            { { { "path", at("cmd/dst/a.txt") }, { "keptAs", at("cmd/dst/a (replaced) (2).txt") } } }))
        << renamed->dump();
    EXPECT_EQ(content("cmd/dst/a.txt"), "c");
    EXPECT_EQ(content("cmd/dst/a (replaced) (2).txt"), "newest");
}

TEST_F(Transfer, IntoItselfIsRefusedAlsoThroughALink)
{
    file("a.txt");
    file("box/inner/f");
    fs::create_symlink(at("box/inner"), at("shortcut"));
    auto direct = copy({ at("a.txt"), at("box") }, at("box/inner"));
    EXPECT_EQ(direct["error"], "Cannot copy a folder into itself: " + at("box"));
    EXPECT_TRUE(present("box/inner/a.txt")); // sources before it stay copied
    auto linked = move({ at("box") }, at("shortcut"));
    EXPECT_EQ(linked["error"], "Cannot move a folder into itself: " + at("box"));
    EXPECT_TRUE(present("box/inner/f"));
}

TEST_F(Transfer, LinksInATreeAreCopiedAsLinks)
{
    file("tree/f", "data");
    fs::create_symlink(at("tree"), at("tree/loop"));
    fs::create_symlink("../outside", at("tree/rel"));
    fs::create_symlink("missing", at("tree/dangling"));
    file("outside", "o");
    folder("out");
    for (Json task : { Json(nullptr), Json("with-progress") }) {
        auto result = copy({ at("tree") }, at("out"), "replace", task);
        ASSERT_TRUE(result["ok"]) << result.dump();
        EXPECT_EQ(fs::read_symlink(at("out/tree/loop")), at("tree"));
        EXPECT_EQ(fs::read_symlink(at("out/tree/rel")), "../outside");
        EXPECT_EQ(fs::read_symlink(at("out/tree/dangling")), "missing");
        EXPECT_EQ(content("out/tree/f"), "data");
    }
    EXPECT_TRUE(leftovers(at("out")).empty());
    // Verification tells links apart by their target text.
    folder("other");
    fs::create_symlink(at("tree"), at("other/loop"));
    fs::create_symlink("../elsewhere", at("other/rel"));
    fs::create_symlink("missing", at("other/dangling"));
    file("other/f", "data");
    auto differs = verify_staged_copy(qf::test::host_rules(), at("tree"), at("other"));
    ASSERT_FALSE(differs);
    EXPECT_NE(differs.error().message.find("links: 3"), std::string::npos);
    fs::remove(at("other/rel"));
    fs::create_symlink("../outside", at("other/rel"));
    EXPECT_TRUE(verify_staged_copy(qf::test::host_rules(), at("tree"), at("other")));
}

TEST_F(Transfer, CopiesKeepTimesAndModeWithProgressOrWithout)
{
    file("dated/sub/f", "x");
    file("dated/run.sh", "#!/bin/sh");
    fs::permissions(at("dated/run.sh"), fs::perms(0750));
    fs::permissions(at("dated/sub"), fs::perms(0750));
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (auto const* name : { "dated/sub/f", "dated/run.sh", "dated/sub", "dated" })
        fs::last_write_time(at(name), old_time);
    for (Json task : { Json(nullptr), Json("with-progress") }) {
        auto dest = "copy-" + std::string(task.is_null() ? "plain" : "progress");
        folder(dest);
        ASSERT_TRUE(copy({ at("dated") }, at(dest), nullptr, task)["ok"]);
        for (auto const* name : { "dated/sub/f", "dated/run.sh", "dated/sub", "dated" })
            EXPECT_EQ(fs::last_write_time(at(dest + "/" + name)), old_time) << dest << " " << name;
        EXPECT_EQ(fs::status(at(dest + "/dated/run.sh")).permissions(), fs::perms(0750));
        EXPECT_EQ(fs::status(at(dest + "/dated/sub")).permissions(), fs::perms(0750));
    }
}

TEST_F(Transfer, CopiesKeepEveryByteAroundTheChunkSize)
{
    // The copy stops at a short transfer that reaches the size seen at open; the sizes around a 1 MiB
    // chunk and empty files must come out whole, with progress (chunked) or without.
    constexpr size_t chunk = 1024 * 1024;
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t size : { size_t(0), size_t(1), size_t(1024), chunk - 1, chunk, chunk + 1, 3 * chunk + 7 }) {
        std::string text(size, '\0');
        for (size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>('a' + (i * 7 + size) % 26);
        auto name = "sizes/f" + std::to_string(size);
        file(name, text);
        files.emplace_back(name, text);
    }
    for (Json task : { Json(nullptr), Json("with-progress") }) {
        auto dest = "copy-" + std::string(task.is_null() ? "plain" : "progress");
        folder(dest);
        ASSERT_TRUE(copy({ at("sizes") }, at(dest), nullptr, task)["ok"]);
        for (auto const& [name, expected] : files)
            EXPECT_EQ(content(dest + "/" + name), expected) << dest << " " << name;
    }
}

TEST_F(Transfer, CancelReachesTheBytesOfASingleLargeFile)
{
    auto second = second_volume_folder();
    bool second_fs = second.has_value();
    auto other = second.value_or("");
    file("big", std::string(6 * 1024 * 1024, 'b'));
    file("dst/big", "old");
    struct Canceller final : qf::ipc::EventSink {
        std::shared_ptr<std::atomic<bool>> flag;
        void emit(std::string const&, Json const& payload) override
        {
            if (payload["bytesDone"].get<std::uint64_t>() >= 1024 * 1024)
                flag->store(true);
        }
    };
    for (int round = 0; round < (second_fs ? 3 : 2); ++round) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        auto now = std::chrono::steady_clock::now();
        ProgressEmitter emitter("t", 6 * 1024 * 1024, [&] { return now += std::chrono::seconds(1); });
        auto sink = std::make_shared<Canceller>();
        sink->flag = flag;
        qf::ipc::set_event_sink(sink);
        RunContext run(qf::test::host_rules(), &emitter, flag);
        run.permanent_replace = true; // no trash here: what a replace pushes out may go
        auto outcome = round == 0 ? copy_entries({ at("big") }, at("dst"), ConflictPolicy::Replace, run)
            : round == 1          ? copy_entries({ at("big") }, at(""), ConflictPolicy::KeepBoth, run)
                                  : move_entries({ at("big") }, other, ConflictPolicy::KeepBoth, run);
        ASSERT_TRUE(outcome) << round << outcome.error().message;
        EXPECT_TRUE(outcome->cancelled) << round;
        EXPECT_EQ(content("dst/big"), "old");
        EXPECT_EQ(content("big").size(), 6u * 1024 * 1024);
        EXPECT_FALSE(present("big - Copy"));
        EXPECT_TRUE(leftovers(at("dst")).empty());
        EXPECT_TRUE(leftovers(at("")).empty());
    }
    if (second_fs) {
        EXPECT_TRUE(fs::is_empty(other));
    }
}

TEST_F(Transfer, CancelPutsReplacedEntriesBack)
{
    file("src/a", "AAA");
    file("src/b", "BBBBB");
    file("src/c", "C");
    file("dst/b", "old-b");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto now = std::chrono::steady_clock::now();
    // Every chunk is reported; the cancel arrives once a and b are placed.
    ProgressEmitter emitter("t", 9, [&] { return now += std::chrono::seconds(1); });
    struct Canceller final : qf::ipc::EventSink {
        std::shared_ptr<std::atomic<bool>> flag;
        void emit(std::string const&, Json const& payload) override
        {
            if (payload["bytesDone"].get<std::uint64_t>() >= 8)
                flag->store(true);
        }
    };
    auto sink = std::make_shared<Canceller>();
    sink->flag = flag;
    qf::ipc::set_event_sink(sink);
    RunContext run(qf::test::host_rules(), &emitter, flag);
    run.permanent_replace = true; // no trash here: what a replace pushes out may go
    auto outcome
        = copy_entries({ at("src/a"), at("src/b"), at("src/c") }, at("dst"), ConflictPolicy::Replace, run);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_FALSE(present("dst/a"));
    EXPECT_FALSE(present("dst/c"));
    EXPECT_EQ(content("dst/b"), "old-b"); // neither lost nor left half-replaced
    EXPECT_TRUE(leftovers(at("dst")).empty());
}

TEST_F(Transfer, CancelInsideOneFolderStopsItsCopy)
{
    // One source folder: the stop arrives while its files are being copied, and the copy of that very
    // folder ends there, leaving neither a half copy nor its staging behind; an existing target stays.
    file("src/big/a", "AAA");
    file("src/big/b", "BBB");
    file("src/big/c", "CCC");
    file("dst/big", "kept");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto now = std::chrono::steady_clock::now();
    ProgressEmitter emitter("t", 9, [&] { return now += std::chrono::seconds(1); });
    struct Canceller final : qf::ipc::EventSink {
        std::shared_ptr<std::atomic<bool>> flag;
        void emit(std::string const&, Json const& payload) override
        {
            if (payload["bytesDone"].get<std::uint64_t>() >= 3)
                flag->store(true);
        }
    };
    auto sink = std::make_shared<Canceller>();
    sink->flag = flag;
    qf::ipc::set_event_sink(sink);
    for (auto policy : { ConflictPolicy::KeepBoth, ConflictPolicy::Replace }) {
        flag->store(false);
        RunContext run(qf::test::host_rules(), &emitter, flag);
        run.permanent_replace = true; // no trash here: what a replace pushes out may go
        auto outcome = copy_entries({ at("src/big") }, at("dst"), policy, run);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->cancelled);
        EXPECT_TRUE(outcome->paths.empty());
        EXPECT_EQ(content("dst/big"), "kept");
        EXPECT_FALSE(present("dst/big - Copy"));
        EXPECT_TRUE(leftovers(at("dst")).empty());
    }
}

TEST_F(Transfer, CancelledMoveGoesBack)
{
    auto second = second_volume_folder();
    if (!second)
        GTEST_SKIP() << "no second file system";
    auto other = *second;
    file("m/one", "1");
    file("m/two", "2");
    file("m/three", "3");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto now = std::chrono::steady_clock::now();
    ProgressEmitter emitter("t", 3, [&] { return now += std::chrono::seconds(1); });
    struct Canceller final : qf::ipc::EventSink {
        std::shared_ptr<std::atomic<bool>> flag;
        void emit(std::string const&, Json const& payload) override
        {
            if (payload["bytesDone"].get<std::uint64_t>() >= 2)
                flag->store(true);
        }
    };
    auto sink = std::make_shared<Canceller>();
    sink->flag = flag;
    qf::ipc::set_event_sink(sink);
    RunContext run(qf::test::host_rules(), &emitter, flag);
    run.permanent_replace = true; // no trash here: what a replace pushes out may go
    auto outcome
        = move_entries({ at("m/one"), at("m/two"), at("m/three") }, other, ConflictPolicy::KeepBoth, run);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_EQ(content("m/one"), "1");
    EXPECT_EQ(content("m/two"), "2");
    EXPECT_EQ(content("m/three"), "3");
    EXPECT_TRUE(fs::is_empty(other));
}

TEST_F(Transfer, EventsOfCopiesMovesAndFailures)
{
    file("big", std::string(3 * 1024 * 1024 + 5, 'z'));
    folder("copies");
    EXPECT_TRUE(copy({ at("big") }, at("copies"), nullptr, " job1 ")["ok"]);
    auto events = m_events->payloads("file-ops-progress");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["phase"], "start");
    EXPECT_EQ(events.front()["taskId"], "job1");
    EXPECT_EQ(events[1]["phase"], "progress");
    EXPECT_EQ(events[1]["bytesDone"], 1024 * 1024);
    EXPECT_EQ(events.back()["phase"], "done");
    EXPECT_EQ(events.back()["bytesDone"], 3 * 1024 * 1024 + 5);
    EXPECT_EQ(content("copies/big").size(), 3u * 1024 * 1024 + 5);

    folder("moved");
    EXPECT_TRUE(move({ at("copies/big") }, at("moved"), nullptr, "job2")["ok"]);
    auto moves = m_events->payloads("file-ops-progress");
    std::vector<Json> job2;
    for (auto const& e : moves)
        if (e["taskId"] == "job2")
            job2.push_back(e);
    ASSERT_EQ(job2.size(), 2u); // a rename counts no bytes
    EXPECT_EQ(job2[1]["bytesDone"], 0);
    EXPECT_EQ(job2[1]["bytesTotal"], 3 * 1024 * 1024 + 5);

    auto failed = copy({ at("big") }, at("nowhere"), nullptr, "job3");
    EXPECT_EQ(failed["errorCode"], "path_missing");
    auto last = m_events->payloads("file-ops-progress").back();
    EXPECT_EQ(last["ok"], false);
    EXPECT_EQ(last["error"], "Path does not exist: " + at("nowhere"));
}

TEST_F(Transfer, MoveAcrossFileSystemsIsStagedAndNeverOverwrites)
{
    auto second = second_volume_folder();
    if (!second)
        GTEST_SKIP() << "no second file system";
    auto other = *second;
    ASSERT_NE(volume_key(other), volume_key(at("")));
    file("cross/a", "alpha");
    file("cross/sub/b", "beta");
    auto moved = move({ at("cross") }, other, nullptr, "x");
    EXPECT_TRUE(moved["ok"]) << moved.dump();
    EXPECT_FALSE(present("cross"));
    EXPECT_EQ(qf::test::read_text(other + "/cross/sub/b"), "beta");
    EXPECT_EQ(m_events->payloads("file-ops-progress").back()["bytesDone"], 9);

    file("again/a", "new");
    RunContext run(qf::test::host_rules());
    auto refused = move_entry_to(at("again/a"), other + "/cross/a", false, run);
    EXPECT_EQ(refused.error().message, "Destination already exists: " + other + "/cross/a");
    EXPECT_EQ(qf::test::read_text(other + "/cross/a"), "alpha");
}

TEST_F(Transfer, CommitsNeverLandOnEntriesThatAppeared)
{
    file("s", "new");
    file("d", "keep");
    // A staged copy whose target appeared meanwhile: the target stays, the staging goes.
    auto staged = staging_path_for(at(""), "d");
    ASSERT_TRUE(copy_tree_to(at("s"), staged, {}));
    auto commit = park_existing_destination(qf::test::host_rules(), staged, at("d"), false);
    EXPECT_EQ(commit.error().message, "Destination already exists: " + at("d"));
    EXPECT_EQ(content("d"), "keep");
    EXPECT_FALSE(present(fs::path(staged).filename().string()));
    // An in-place move without replace does not overwrite either.
    RunContext run(qf::test::host_rules());
    EXPECT_FALSE(move_entry_to(at("s"), at("d"), false, run));
    EXPECT_EQ(content("d"), "keep");
    // A link planted at a staging name is never written through.
    file("victim", "safe");
    fs::create_symlink(at("victim"), at("planted"));
    EXPECT_FALSE(copy_tree_to(at("s"), at("planted"), {}));
    EXPECT_EQ(content("victim"), "safe");
}

// Until a run ends, what its replaces pushed out lies beside the name it had, under a parked name that says
// so: a kill then leaves it where the next start finds it as the old entry of that name, never as a half
// copy.
TEST_F(Transfer, WhatAReplaceParksLiesBesideItsNameUnderAParkedName)
{
    struct Case {
        bool move;
        std::string name;
    };
    for (auto const& c : { Case { true, "moved.txt" }, Case { false, "copied.txt" } }) {
        file("from/" + c.name, "new");
        file("into/" + c.name, "old");
        RunContext run(qf::test::host_rules());
        run.permanent_replace = true; // no trash here: what a replace pushes out may go
        auto placed = c.move ? move_entry_to(at("from/" + c.name), at("into/" + c.name), true, run)
                             : copy_entry_into(at("from/" + c.name), at("into/" + c.name), true, run);
        ASSERT_TRUE(placed) << placed.error().message;
        EXPECT_EQ(content("into/" + c.name), "new");
        ASSERT_EQ(run.parked.size(), 1u) << c.name;
        auto parked = fs::path(run.parked[0].parked_at);
        EXPECT_EQ(parked.parent_path(), fs::path(at("into"))) << c.name;
        EXPECT_TRUE(parked.filename().string().ends_with("-replaced-" + c.name)) << parked;
        EXPECT_EQ(qf::test::read_text(parked), "old");
        EXPECT_EQ(run.parked[0].target, at("into/" + c.name));
    }
    EXPECT_TRUE(leftovers(at("from")).empty());
}

// Each answered path comes with the source it came from, at the same position, however many paths a source
// gave: none (skipped), several (merged into a folder), or one under another name (kept both).
TEST_F(Transfer, EveryPathIsAnsweredWithItsOwnSource)
{
    auto pairs = [](Json const& answer) {
        std::map<std::string, std::string> out;
        EXPECT_EQ(answer["sources"].size(), answer["paths"].size()) << answer.dump();
        for (size_t i = 0; i < answer["paths"].size() && i < answer["sources"].size(); ++i)
            out[answer["paths"][i].get<std::string>()] = answer["sources"][i].get<std::string>();
        return out;
    };
    file("src/taken.txt", "s");
    file("dst/taken.txt", "d");
    file("src/dir/inner.txt", "i");
    file("src/dir/sub/deep.txt", "deep");
    file("dst/dir/other.txt", "o");
    file("src/c.txt", "c");
    auto moved = move({ at("src/taken.txt"), at("src/dir"), at("src/c.txt") }, at("dst"), "skip");
    ASSERT_TRUE(moved["ok"]) << moved.dump();
    EXPECT_EQ(pairs(moved),
        (std::map<std::string, std::string> { { at("dst/dir/inner.txt"), at("src/dir/inner.txt") },
            { at("dst/dir/sub"), at("src/dir/sub") }, { at("dst/c.txt"), at("src/c.txt") } }));
    EXPECT_EQ(content("src/taken.txt"), "s");

    auto kept = copy({ at("src/taken.txt") }, at("dst"));
    EXPECT_EQ(pairs(kept),
        (std::map<std::string, std::string> { { at("dst/taken - Copy.txt"), at("src/taken.txt") } }));
    // A move within its own folder answers the entry itself.
    auto same = move({ at("dst/c.txt") }, at("dst"));
    EXPECT_EQ(pairs(same), (std::map<std::string, std::string> { { at("dst/c.txt"), at("dst/c.txt") } }));
    // Nothing placed, nothing to match.
    EXPECT_FALSE(move({ at("src/taken.txt") }, at("dst"), "skip").contains("sources"));
}

TEST_F(Transfer, StagingNamesCountUpAndCleanSeparators)
{
    auto a = staging_path_for("/d", "x:y\\z");
    auto b = staging_path_for("/d", "x:y\\z");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.starts_with("/d/.qfd-staging-" + std::to_string(::getpid()) + "-"));
    EXPECT_TRUE(a.ends_with("-x_y_z"));
}

// Entries with the longest names there are are copied, moved, kept twice and replaced like any other: their
// staging and copy names are shortened to fit.
TEST_F(Transfer, EntriesWithTheLongestNamesAreCopiedMovedKeptTwiceAndReplaced)
{
    auto name = std::string(251, 'l') + ".txt";
    file("src/" + name, "L");
    folder("dst");
    EXPECT_EQ(copy({ at("src/" + name) }, at("dst"))["paths"], Json({ at("dst/" + name) }));
    auto kept = copy({ at("src/" + name) }, at("dst"));
    ASSERT_TRUE(kept["ok"]) << kept;
    auto kept_name = final_name(kept["paths"][0].get<std::string>()).value();
    EXPECT_TRUE(kept_name.ends_with(" - Copy.txt")) << kept_name;
    EXPECT_LE(kept_name.size(), 255u);
    EXPECT_EQ(content("dst/" + kept_name), "L");
    file("src/" + name, "M");
    EXPECT_TRUE(copy({ at("src/" + name) }, at("dst"), "replace")["ok"]);
    EXPECT_EQ(content("dst/" + name), "M");
    // A folder of the longest name with such a file inside, copied and then moved.
    auto tree = std::string(255, 'd');
    file(tree + "/" + name, "F");
    EXPECT_TRUE(copy({ at(tree) }, at("dst"))["ok"]);
    EXPECT_EQ(content("dst/" + tree + "/" + name), "F");
    EXPECT_TRUE(move({ at("dst/" + tree) }, at("src"), "replace")["ok"]);
    EXPECT_EQ(content("src/" + tree + "/" + name), "F");
    EXPECT_FALSE(present("dst/" + tree));
    EXPECT_TRUE(leftovers(at("dst")).empty());
    EXPECT_TRUE(leftovers(at("src")).empty());
}

TEST_F(Transfer, ALinkToTheSourcesFolderIsTheSamePlace)
{
    file("X/f2", "keep");
    file("X/sub/inner", "deep");
    fs::create_symlink(at("X"), at("alias"));
    for (auto const& conflict : { "replace", "skip", "keepBoth" }) {
        auto moved = move({ at("X/f2"), at("X/sub") }, at("alias"), conflict);
        EXPECT_TRUE(moved["ok"]) << conflict << moved.dump();
        EXPECT_EQ(content("X/f2"), "keep") << conflict;
        EXPECT_EQ(content("X/sub/inner"), "deep") << conflict;
        auto copied = copy({ at("X/f2"), at("X/sub") }, at("alias"), conflict);
        EXPECT_TRUE(copied["ok"]) << conflict << copied.dump();
        EXPECT_EQ(content("X/f2"), "keep") << conflict;
        EXPECT_EQ(content("X/sub/inner"), "deep") << conflict;
    }
    // A destination entry that is a link to the source folder itself.
    file("Y/sub/inner", "deep");
    folder("Z");
    fs::create_symlink(at("Y/sub"), at("Z/sub"));
    EXPECT_TRUE(move({ at("Y/sub") }, at("Z"), "replace")["ok"]);
    EXPECT_EQ(content("Y/sub/inner"), "deep");
    EXPECT_TRUE(leftovers(at("X")).empty());
}

TEST_F(Transfer, StagingLeftByAKilledRunGoesWhenTheFolderIsUsedAgain)
{
    file("src.txt", "s");
    auto pid = std::to_string(::getpid());
    // A killed run's staging (same pid, another start time: the pid was reused) and a running one's.
    file("dst/.qfd-staging-" + pid + "-1-4-big/part", std::string(4096, 'p'));
    file("dst/.qfd-staging-" + pid + "-1-5-file", "half");
    auto live = staging_path_for(at("other"), "x");
    file("dst/" + fs::path(live).filename().string(), "running");
    EXPECT_TRUE(copy({ at("src.txt") }, at("dst"))["ok"]);
    EXPECT_EQ(leftovers(at("dst")), std::vector<std::string>({ fs::path(live).filename().string() }));
    EXPECT_EQ(content("dst/src.txt"), "s");
}
