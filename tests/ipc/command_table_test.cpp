/*
 * Checks the command table: name lookup, agreement with the catalog, the rules of registration,
 * and how synchronous and asynchronous bodies answer. Calls are built by make_invoke, whose
 * respond callback fulfils the promise in a shared Captured, and the test reads the matching
 * future, blocking until the answer is there. Some tests use the program's own table, others fill
 * a local one. Bodies in local tables capture the test's variables by reference, so their answers
 * must be collected before those variables go out of scope.
 */
#include "app/register_all.h"
#include "command_catalog.h"
#include "common/json_full.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace {

using qf::Json;
using namespace qf::ipc;

// Holds one answer to one call: a second set_value on the same promise would throw. The promise
// must stay declared before the future, whose initializer uses it.
struct Captured {
    std::promise<Answer> promise;
    std::future<Answer> future = promise.get_future();
};

Invoke make_invoke(std::string name, Json args, std::shared_ptr<Captured> sink)
{
    Invoke invoke;
    invoke.command = std::move(name);
    invoke.args = std::move(args);
    // The callback keeps its own share of the sink, so an answer that arrives late from another
    // thread still finds a live promise.
    invoke.respond = [sink](Answer a) { sink->promise.set_value(std::move(a)); };
    return invoke;
}

TEST(CommandTable, MatchesWholeNamesOnly)
{
    auto const& table = qf::app::command_table();
    // The first five are near misses of health_get: letter case, a trailing space, a shorter word,
    // one letter too few and one too many. The rest probe lengths: 7 is under the minimum of 8, 43
    // is over the maximum of 42, and no command has a name of 9 or 35 bytes.
    for (std::string name : std::vector<std::string> { "Health_get", "health_get ", "health", "health_ge",
             "health_gett", "1234567", "123456789", std::string(43, 'a'), std::string(35, 'a'), "" }) {
        auto sink = std::make_shared<Captured>();
        EXPECT_FALSE(table.dispatch(make_invoke(name, Json::object(), sink))) << name;
        // A miss makes dispatch return false, while dispatch_or_reject answers with an error. The
        // second call gets its own sink because a promise takes one value.
        auto rejected = std::make_shared<Captured>();
        table.dispatch_or_reject(make_invoke(name, Json::object(), rejected));
        auto answer = rejected->future.get();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "Command " + name + " not found");
    }
    // The exact name must still be found, or the misses above would prove little.
    auto sink = std::make_shared<Captured>();
    EXPECT_TRUE(table.dispatch(make_invoke("health_get", Json::object(), sink)));
    auto answer = sink->future.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(qf::dump_compact(*answer),
        R"({"ok":true,"name":"Quenfold","version":"0.5.0","identifier":"com.quenfold.app","aiAddon":true})");
}

char const* kind_name(CommandKind kind) { return kind == CommandKind::Sync ? "sync" : "async"; }

// What differs between the full list and a table's registered commands, both ways: one line per command
// that is missing, not in the list, or registered with the other kind.
std::vector<std::string> differences(
    std::map<std::string, CommandKind> const& expected, std::vector<CommandTable::Listed> const& registered)
{
    std::vector<std::string> found;
    // The first pass reports unknown names and wrong kinds in registration order and notes each
    // name in seen. The second pass needs that full set to report the missing ones, in name order.
    std::map<std::string, CommandKind> seen;
    for (auto const& entry : registered) {
        seen.emplace(entry.name, entry.kind);
        auto it = expected.find(entry.name);
        if (it == expected.end())
            found.push_back(entry.name + " is not a command of the program");
        else if (it->second != entry.kind)
            found.push_back(
                entry.name + " is registered " + kind_name(entry.kind) + ", not " + kind_name(it->second));
    }
    for (auto const& [name, kind] : expected)
        if (!seen.contains(name))
            found.push_back(name + " (" + kind_name(kind) + ") is not registered");
    return found;
}

std::map<std::string, CommandKind> full_list()
{
    // emplace returns false for a name already in the map, so a repeated catalog entry fails here
    // instead of silently collapsing into one.
    std::map<std::string, CommandKind> expected;
    for (auto const& entry : qf::test::command_catalog())
        EXPECT_TRUE(expected.emplace(std::string(entry.name), entry.kind).second) << entry.name;
    return expected;
}

TEST(CommandTable, RegisteredNamesAndKindsMatchTheFullList)
{
    auto expected = full_list();
    EXPECT_EQ(expected.size(), 208u);
    size_t sync = 0;
    std::set<size_t> lengths;
    for (auto const& [name, kind] : expected) {
        EXPECT_GE(name.size(), CommandTable::MIN_NAME);
        EXPECT_LE(name.size(), CommandTable::MAX_NAME);
        // The comparison adds 1 for a synchronous command and 0 otherwise: 146 of the 208 are
        // synchronous, which leaves 62 asynchronous.
        sync += kind == CommandKind::Sync;
        lengths.insert(name.size());
    }
    EXPECT_EQ(sync, 146u);
    // These lengths lie within the bounds but belong to no command, which is what makes the 9-byte
    // and 35-byte lookups in MatchesWholeNamesOnly a case of their own. A new command with such a
    // name has to change both places.
    for (size_t missing : { 9u, 35u, 38u, 39u, 41u })
        EXPECT_FALSE(lengths.contains(missing));

    for (auto const& difference : differences(expected, qf::app::command_table().list()))
        ADD_FAILURE() << difference;
}

TEST(CommandTable, TheFullListCheckSeesEveryKindOfDifference)
{
    // The registered table with one change each: the check names exactly that change.
    auto expected = full_list();
    auto const registered = qf::app::command_table().list();
    // The helpers copy the registered list before changing it, so one case cannot affect another.
    // If without or with_kind is given a name that is not registered, the list stays as it was and
    // the case fails on an empty result.
    auto without = [&](std::string const& name) {
        auto changed = registered;
        std::erase_if(changed, [&](auto const& entry) { return entry.name == name; });
        return changed;
    };
    auto with_kind = [&](std::string const& name, CommandKind kind) {
        auto changed = registered;
        for (auto& entry : changed)
            if (entry.name == name)
                entry.kind = kind;
        return changed;
    };
    auto with_extra = [&](std::string const& name) {
        auto changed = registered;
        changed.push_back({ name, CommandKind::Sync });
        return changed;
    };
    struct Case {
        std::vector<CommandTable::Listed> table;
        std::string difference;
    };
    Case const cases[] = {
        { without("app_quit"), "app_quit (sync) is not registered" },
        { without("palette_get_config"), "palette_get_config (async) is not registered" },
        { without("discovery_estimate_count"), "discovery_estimate_count (sync) is not registered" },
        { with_kind("health_get", CommandKind::Async), "health_get is registered async, not sync" },
        { with_kind("palette_get_config", CommandKind::Sync),
            "palette_get_config is registered sync, not async" },
        { with_extra("health_get_more"), "health_get_more is not a command of the program" },
    };
    // The whole vector is compared, so a surplus line fails the case just as a missing one does.
    for (auto const& c : cases)
        EXPECT_EQ(differences(expected, c.table), std::vector<std::string> { c.difference });
}

TEST(CommandTableDeathTest, RegisteringABadOrRepeatedNameAborts)
{
    // A registration that breaks the table's rules is a bug in the program: it stops at once, naming the
    // rule.
    struct Case {
        std::vector<std::string> names;
        char const* rule;
    };
    // seven_c is 7 bytes, one short of the minimum, and 43 letters are one over the maximum. The
    // repeated name has another between its two uses, so comparing neighbours would not be enough
    // to catch it.
    Case const cases[] = {
        { { "seven_c" }, "command names are 8 to 42 bytes" },
        { { std::string(43, 'a') }, "command names are 8 to 42 bytes" },
        { { "" }, "command names are 8 to 42 bytes" },
        { { "twice_command", "other_command", "twice_command" }, "a command is registered once" },
    };
    for (auto const& c : cases) {
        // The table is built and filled inside the statement, so the abort ends the death test's
        // child process and the loop goes on to the next case.
        EXPECT_DEATH(
            {
                CommandTable table;
                for (auto const& name : c.names)
                    table.add_sync(
                        name, [](Args const&, CallContext const&) -> Answer { return Json(true); });
            },
            std::string("QF_CHECK failed at .*: ") + c.rule)
            << c.names.back();
    }
    CommandTable table; // the bounds themselves are names
    table.add_sync(std::string(CommandTable::MIN_NAME, 'a'),
        [](Args const&, CallContext const&) -> Answer { return Json(1); });
    table.add_sync(std::string(CommandTable::MAX_NAME, 'a'),
        [](Args const&, CallContext const&) -> Answer { return Json(2); });
    EXPECT_EQ(table.list().size(), 2u);
}

TEST(CommandTable, AsyncEntriesAnswerAfterDispatchReturnsAndDecodeInTheTask)
{
    CommandTable table;
    std::promise<void> release;
    // Both slow_command tasks wait on this one release, which lets the test hold them back until
    // it has looked at their state.
    auto released = release.get_future().share();
    std::atomic<bool> body_ran { false };
    table.add_async("slow_command", [&](Args const& args, CallContext const&) -> Answer {
        // The wait comes before the argument is read, so the error for a bad n can only appear
        // once the task has been released.
        released.wait();
        body_ran = true;
        auto n = QF_TRY(args.required_i64("n"));
        return Json(n * 2);
    });
    // The body throws inside run_here, which turns the exception into an error answer carrying the
    // label and the exception's text.
    table.add_async("boom_command", [](Args const&, CallContext const&) -> Answer {
        return Runtime::instance().run_here(
            "boom_command", []() -> Answer { throw std::runtime_error("disk on fire"); });
    });

    auto ok = std::make_shared<Captured>();
    auto bad_args = std::make_shared<Captured>();
    EXPECT_TRUE(table.dispatch(make_invoke("slow_command", Json { { "n", 21 } }, ok)));
    EXPECT_TRUE(table.dispatch(make_invoke("slow_command", Json { { "n", "x" } }, bad_args)));
    // Neither task can get past its wait yet, so the flag is still false and the 20 ms wait must
    // time out. If dispatch ran the body itself, it would block on a release that comes only
    // further down.
    EXPECT_FALSE(body_ran);
    EXPECT_EQ(ok->future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(ok->future.get().value(), 42);
    EXPECT_EQ(bad_args->future.get().error().message,
        "invalid args `n` for command `slow_command`: invalid type: string \"x\", expected i64");

    auto boom = std::make_shared<Captured>();
    EXPECT_TRUE(table.dispatch(make_invoke("boom_command", Json::object(), boom)));
    EXPECT_EQ(boom->future.get().error().message, "boom_command worker failed: disk on fire");
}

TEST(CommandTable, AsyncEntriesRunOnTheCallerWhenAsked)
{
    // A driver of one command runs an asynchronous body itself: the answer is there when dispatch returns,
    // made on the calling thread, with the same argument errors and worker-failure text as on the pool.
    CommandTable table;
    std::thread::id ran_on;
    table.add_async("here_command", [&](Args const& args, CallContext const&) -> Answer {
        // Noted before the argument is decoded, so the case with a bad argument records its thread
        // as well.
        ran_on = std::this_thread::get_id();
        auto n = QF_TRY(args.required_i64("n"));
        return Runtime::instance().run_here("here_command", [&]() -> Answer {
            if (n < 0)
                throw std::runtime_error("negative");
            return Json(n * 2);
        });
    });
    struct Case {
        Json args;
        std::optional<std::int64_t> value;
        std::string error;
    };
    // 21 doubles to 42. The string fails while the argument is decoded, whereas -1 is a valid i64
    // and fails later, when the body throws, so the two errors come from different stages.
    Case const cases[] = {
        { Json { { "n", 21 } }, 42, "" },
        { Json { { "n", "x" } }, std::nullopt,
            "invalid args `n` for command `here_command`: invalid type: string \"x\", expected i64" },
        { Json { { "n", -1 } }, std::nullopt, "here_command worker failed: negative" },
    };
    for (auto const& c : cases) {
        auto sink = std::make_shared<Captured>();
        // Cleared for each case, so that the id left by the one before cannot satisfy the check
        // below.
        ran_on = {};
        EXPECT_TRUE(table.dispatch(make_invoke("here_command", c.args, sink), AsyncBodies::OnCaller));
        EXPECT_EQ(ran_on, std::this_thread::get_id());
        // A wait of zero only asks whether the answer is already there. The ASSERT leaves the test
        // before get() could block on one that is not.
        ASSERT_EQ(sink->future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        auto answer = sink->future.get();
        if (c.value)
            EXPECT_EQ(answer.value(), *c.value);
        else
            EXPECT_EQ(answer.error().message, c.error);
    }
    auto unknown = std::make_shared<Captured>();
    table.dispatch_or_reject(make_invoke("nowhere_command", Json::object(), unknown), AsyncBodies::OnCaller);
    EXPECT_EQ(unknown->future.get().error().message, "Command nowhere_command not found");
}

TEST(CommandTable, ManyAsyncCommandsRunSideBySide)
{
    // Each task waits until all of them are inside at once (capped at 30 s): if long work queued behind
    // other long work, fewer would ever be inside together, however fast the machine.
    constexpr int COUNT = 20;
    CommandTable table;
    std::atomic<int> inside { 0 }, peak { 0 };
    table.add_async("wait_command", [&](Args const&, CallContext const&) -> Answer {
        return Runtime::instance().run_here("wait_command", [&]() -> Answer {
            // Raises peak to this task's count unless it is already that high. A failed exchange
            // reloads seen, so the loop ends once another task has stored as much: with now at 3
            // and peak at 5 it does not run at all.
            int now = ++inside;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Waiting on peak rather than inside matters: peak does not fall when the first tasks
            // leave, so the rest still see 20 and finish. After the deadline they leave anyway,
            // and the test fails on the count instead of hanging.
            while (peak.load() < COUNT && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --inside;
            return Json(true);
        });
    });
    std::vector<std::shared_ptr<Captured>> sinks;
    for (int i = 0; i < COUNT; ++i) {
        sinks.push_back(std::make_shared<Captured>());
        table.dispatch(make_invoke("wait_command", Json::object(), sinks.back()));
    }
    // Collecting the answers also keeps the counters alive while the tasks still use them.
    for (auto& s : sinks)
        EXPECT_TRUE(s->future.get());
    EXPECT_EQ(peak.load(), COUNT); // long work does not queue behind other long work
}

TEST(CommandTable, OpenDevtoolsNeedsACallingWindow)
{
    // The smallest caller that counts as a window; the command needs no more than this to succeed
    // here.
    struct MainWindow final : Caller {
        bool is_webview_window() const override { return true; }
    };
    auto const& table = qf::app::command_table();
    // make_invoke leaves the caller unset, so this call comes from no window and is refused.
    auto headless = std::make_shared<Captured>();
    table.dispatch(make_invoke("open_devtools", Json::object(), headless));
    EXPECT_EQ(headless->future.get().error().message, "current webview is not a webview window");

    auto windowed = std::make_shared<Captured>();
    auto invoke = make_invoke("open_devtools", Json::object(), windowed);
    invoke.caller = std::make_shared<MainWindow>();
    table.dispatch(std::move(invoke));
    // Success carries null, so the check has to look at the value as well as at the absence of an
    // error.
    EXPECT_TRUE(windowed->future.get()->is_null());
}

} // namespace
