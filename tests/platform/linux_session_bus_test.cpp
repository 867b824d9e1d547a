/*
 * Asks one adapter object the same questions while the session bus changes under it: no bus, a bus
 * without the services, both names present, their owner gone, and the bus stopped.
 * DBUS_SESSION_BUS_ADDRESS is the state shared by the whole process that leads to the private bus,
 * so it is cleared before and after the test.
 */
#include "common/process.h"
#include "platform/linux/linux_adapter.h"
#include "session_bus.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using qf::platform::linux_host::LinuxPlatformAdapter;

// A private session bus with a stand-in previewer and tray host on it.
class LinuxSessionBus : public qf::test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
};

TEST_F(LinuxSessionBus, PreviewerAndTrayHostAreFoundOnTheBus)
{
    LinuxPlatformAdapter adapter;
    EXPECT_EQ(adapter.native_preview_provider(), nullptr); // no bus at all
    EXPECT_FALSE(adapter.capabilities().system_tray);

    auto bus = qf::test::PrivateSessionBus::start(root() / "run" / "test-bus");
    ASSERT_TRUE(bus) << bus.error().message;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    EXPECT_EQ(adapter.native_preview_provider(), nullptr); // a bus without the previewer

    auto record = root() / "calls.txt";
    auto fake
        = bus->start_service(record, { "org.gnome.NautilusPreviewer", "org.kde.StatusNotifierWatcher" });
    ASSERT_TRUE(fake) << fake.error().message;

    EXPECT_TRUE(adapter.capabilities().system_tray);
    auto* provider = adapter.native_preview_provider();
    ASSERT_NE(provider, nullptr);
    ASSERT_TRUE(provider->open(root() / "a b#.txt"));
    ASSERT_TRUE(provider->close());
    // The space and the '#' must arrive percent-encoded: a bare '#' in a URI starts the fragment
    // and would cut the name short.
    EXPECT_EQ(
        qf::test::read_text(record), "ShowFile file://" + root().string() + "/a%20b%23.txt 0 false\nClose\n");

    fake->kill_tree();
    (void)fake->wait();
    // Polled, because the bus drops the names some time after their owner has ended.
    EXPECT_TRUE(qf::test::wait_until([&] { return adapter.native_preview_provider() == nullptr; }));
    bus->stop(); // the bus going away never ends this process
    EXPECT_FALSE(adapter.capabilities().system_tray);
}

} // namespace
