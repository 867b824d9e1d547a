/*
 * Checks that a ThreadPool has run its queued tasks by the time wait_idle returns, and that
 * run_here passes a body's value through but turns an exception into an error that starts with the
 * label it was given.
 */
#include "ipc/runtime.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(ThreadPool, RunsEverythingQueuedAndSettles)
{
    qf::ipc::ThreadPool pool("test", 4);
    std::atomic<int> done { 0 };
    for (int i = 0; i < 200; ++i)
        pool.submit([&] { ++done; });
    // Without this wait, the count could be read while tasks are still running.
    pool.wait_idle();
    EXPECT_EQ(done.load(), 200);
}

TEST(Runtime, BlockingReturnsValuesAndTurnsExceptionsIntoWorkerErrors)
{
    auto& runtime = qf::ipc::Runtime::instance();
    auto value = runtime.run_here("navigator_list", []() -> qf::Result<int> { return 7; });
    EXPECT_EQ(value.value(), 7);
    auto failed
        = runtime.run_here("navigator_list", []() -> qf::Result<int> { throw std::runtime_error("gone"); });
    EXPECT_EQ(failed.error().message, "navigator_list worker failed: gone");
}

} // namespace
