/*
 * Checks what stands behind the progress of a long operation: cancel flags found by task id, byte
 * reports thinned out over time, and the estimate of the total. Events go to the sink that the
 * fixture installs and are read back from it, and a hand-driven clock replaces waiting.
 */
#include "file_ops/progress.h"
#include "fixture.h"

#include <gtest/gtest.h>

using namespace qf::file_ops;

class Progress : public qf::test::FileOpsTest { };

TEST_F(Progress, RegistryTrimsAndKeepsALaterRegistration)
{
    auto first = register_task_cancel(" job ");
    // Both ids trim to "job", so this takes over the entry; the first holder keeps a flag that
    // cancelling no longer reaches.
    auto second = register_task_cancel("job");
    EXPECT_TRUE(cancel_task("  job\t"));
    EXPECT_FALSE(first.flag->load());
    EXPECT_TRUE(second.flag->load());
    unregister_task_cancel(first); // the second's entry stays
    EXPECT_TRUE(cancel_task("job"));
    unregister_task_cancel(second);
    EXPECT_FALSE(cancel_task("job"));
    EXPECT_FALSE(cancel_task("unknown"));
}

TEST_F(Progress, ThrottleSendsTheFirstAtOnceThenOnePer80Ms)
{
    auto now = std::chrono::steady_clock::time_point {} + std::chrono::hours(1);
    ProgressEmitter emitter("t", 1000, [&] { return now; });
    emitter.emit_start();
    emitter.add_bytes(10); // first: sent
    now += std::chrono::milliseconds(79);
    emitter.add_bytes(10); // throttled
    now += std::chrono::milliseconds(1);
    emitter.add_bytes(10); // 80 ms: sent
    now -= std::chrono::milliseconds(500);
    emitter.add_bytes(10); // a clock going back counts as no time
    emitter.emit_done(true, "Cancelled");
    auto events = m_events->payloads("file-ops-progress");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(qf::dump_compact(events[0]),
        R"({"taskId":"t","phase":"start","bytesDone":0,"bytesTotal":1000,"ok":true,"error":null})");
    EXPECT_EQ(events[1]["bytesDone"], 10);
    EXPECT_EQ(events[2]["bytesDone"], 30);
    EXPECT_EQ(events[3]["phase"], "done");
    // Throttled bytes are still counted: four times 10 gives 40, though the progress events showed
    // only 10 and 30.
    EXPECT_EQ(events[3]["bytesDone"], 40);
    EXPECT_EQ(events[3]["error"], "Cancelled");
}

TEST_F(Progress, EstimateCountsFilesAndSkipsLinksBlanksAndMissing)
{
    file("tree/a", std::string(100, 'a'));
    file("tree/sub/b", std::string(20, 'b'));
    file("big", std::string(1000, 'c'));
    std::filesystem::create_symlink(at("big"), at("tree/link"));
    // 100 + 20 + 1000; following the link would count the big file twice.
    EXPECT_EQ(sum_source_bytes({ at("tree"), "  ", at("missing"), at("big") }), 1120u);
}
