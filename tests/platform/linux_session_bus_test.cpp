#include "common/process.h"
#include "platform/linux/linux_adapter.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using qf::platform::linux_host::LinuxPlatformAdapter;

std::string read_line(qf::UniqueFd& fd)
{
    std::string line;
    char c = 0;
    while (::read(fd.get(), &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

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

    qf::process::SpawnOptions daemon;
    daemon.argv = { "dbus-daemon", "--session", "--nofork", "--print-address=1",
        "--address=unix:path=" + (root() / "run" / "test-bus").string() };
    daemon.out = qf::process::Stdio::Pipe;
    auto bus = qf::process::Child::spawn(daemon);
    ASSERT_TRUE(bus) << bus.error().message;
    auto address = read_line(bus->stdout_pipe());
    ASSERT_FALSE(address.empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_EQ(adapter.native_preview_provider(), nullptr); // a bus without the previewer

    auto record = root() / "calls.txt";
    qf::process::SpawnOptions service;
    service.argv = { (qf::test::build_bin_dir() / "qf-fake-bus-service").string(), record.string(),
        "org.gnome.NautilusPreviewer", "org.kde.StatusNotifierWatcher" };
    service.out = qf::process::Stdio::Pipe;
    auto fake = qf::process::Child::spawn(service);
    ASSERT_TRUE(fake);
    ASSERT_EQ(read_line(fake->stdout_pipe()), "ready");

    EXPECT_TRUE(adapter.capabilities().system_tray);
    auto* provider = adapter.native_preview_provider();
    ASSERT_NE(provider, nullptr);
    ASSERT_TRUE(provider->open(root() / "a b#.txt"));
    ASSERT_TRUE(provider->close());
    EXPECT_EQ(
        qf::test::read_text(record), "ShowFile file://" + root().string() + "/a%20b%23.txt 0 false\nClose\n");

    fake->kill_tree();
    (void)fake->wait();
    for (int i = 0; i < 50 && adapter.native_preview_provider(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(adapter.native_preview_provider(), nullptr);
    bus->kill_tree(); // the bus going away never ends this process
    (void)bus->wait();
    EXPECT_FALSE(adapter.capabilities().system_tray);
}

} // namespace
