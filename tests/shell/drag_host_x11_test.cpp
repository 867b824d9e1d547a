// The GTK end of the outbound drag on a real X display (run under a virtual one): synthetic pointer input
// through the XTest extension reaches window "main"'s handlers, and the drag goes to a real GTK drop
// target in a second window.

#include "common/json_full.h"
#include "common/text.h"
#include "drag_focus/drag_focus.h"
#include "ipc/events.h"
#include "shell/gtk_drag_host.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <X11/extensions/XTest.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gdk/gdkx.h>
#include <mutex>

namespace {

class EventLog final : public qf::ipc::EventSink {
public:
    void emit(std::string const& name, qf::Json const&) override
    {
        std::scoped_lock lock(mutex);
        names.push_back(name);
    }
    std::vector<std::string> taken()
    {
        std::scoped_lock lock(mutex);
        return names;
    }
    std::mutex mutex;
    std::vector<std::string> names;
};

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void move_pointer(int x, int y)
{
    XTestFakeMotionEvent(xdisplay(), -1, x, y, 0);
    XFlush(xdisplay());
}

void left_button(bool down)
{
    XTestFakeButtonEvent(xdisplay(), 1, down ? True : False, 0);
    XFlush(xdisplay());
}

// Runs the main loop until done() or the cap (generous: a loaded machine) is up.
bool pump_until(std::function<bool()> const& done, int ms = 120000)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(2000), true);
    return done();
}

void pause_ms(int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    pump_until([&] { return std::chrono::steady_clock::now() >= until; }, ms + 100);
}

GtkWidget* placed_window(int x, int y, GtkWidget* child)
{
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_container_add(GTK_CONTAINER(window), child);
    gtk_widget_show_all(window);
    return window;
}

class DragHostX11 : public qf::test::IsolatedTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override
    {
        IsolatedTest::SetUp();
        qf::ipc::set_event_sink(log);
        view = gtk_event_box_new();
        main = placed_window(0, 0, view);
        host = std::make_unique<qf::shell::GtkDragHost>(main, view, paths);
        host->wire().install();

        target = placed_window(400, 0, gtk_label_new("target"));
        gtk_drag_dest_set(target, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
        gtk_drag_dest_add_uri_targets(target);
        g_signal_connect(target, "drag-data-received",
            G_CALLBACK(+[](GtkWidget*, GdkDragContext*, int, int, GtkSelectionData* data, unsigned, unsigned,
                            void* self) {
                auto* test = static_cast<DragHostX11*>(self);
                if (auto** uris = gtk_selection_data_get_uris(data)) {
                    for (auto** uri = uris; *uri; ++uri)
                        test->received.emplace_back(*uri);
                    g_strfreev(uris);
                }
            }),
            this);
        g_signal_connect(target, "drag-motion",
            G_CALLBACK(+[](GtkWidget*, GdkDragContext*, int, int, unsigned, void* self) -> gboolean {
                auto* test = static_cast<DragHostX11*>(self);
                if (test->target_motion_ticks == 0)
                    test->target_motion_ticks = std::max(test->script_ticks, 1);
                return FALSE; // the default handling answers the source
            }),
            this);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(main) && gtk_widget_get_mapped(target); }));
        pause_ms(200);
    }

    void TearDown() override
    {
        left_button(false);
        host.reset();
        gtk_widget_destroy(target);
        gtk_widget_destroy(main);
        qf::ipc::set_event_sink(nullptr);
    }

    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    GtkWidget* view { nullptr };
    GtkWidget* main { nullptr };
    GtkWidget* target { nullptr };
    qf::drag_focus::OutboundPaths paths;
    std::unique_ptr<qf::shell::GtkDragHost> host;
    std::vector<std::string> received;

public: // read and written by the C callbacks of the drag script
    int script_ticks { 0 };
    int target_motion_ticks { 0 }; // the script's tick at which the target first saw the drag
};

TEST_F(DragHostX11, DraggingArmedFilesOutOfTheWindowDropsTheirUrisOnAnotherWindow)
{
    auto file = root() / "drag me.txt";
    qf::test::write_text(file, "x");
    paths.arm({ file.string() });
    move_pointer(100, 100);
    pause_ms(100);
    // The drag loop runs inside the press timer's tick; once the drag has begun this script reaches it there.
    // It moves onto the target and lets go only after the target has seen the drag over it, so a slow
    // machine cannot drop before the target has answered.
    g_signal_connect(main, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, void* fixture) {
        g_timeout_add(
            50,
            [](void* self) -> int {
                auto* test = static_cast<DragHostX11*>(self);
                int tick = ++test->script_ticks;
                if (tick == 2)
                    move_pointer(500, 90);
                else if (tick >= 6) {
                    bool seen = test->target_motion_ticks > 0 && tick - test->target_motion_ticks >= 2;
                    if (seen || tick > 400) {
                        left_button(false);
                        return G_SOURCE_REMOVE;
                    }
                    move_pointer(tick % 2 ? 550 : 552, 100); // keeps position messages going to the target
                }
                return G_SOURCE_CONTINUE;
            },
            fixture);
    }),
        this);
    left_button(true);
    pause_ms(50);
    move_pointer(120, 100); // past the threshold
    ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string> { qf::file_uri(std::filesystem::canonical(file).string()) });
    EXPECT_TRUE(paths.peek().empty());
    pump_until([&] { return !host->wire().focus().state().ole_drag_active; });
    EXPECT_FALSE(host->wire().focus().state().ole_drag_active);
    EXPECT_TRUE(log->taken().empty()) << "a started drag is not promoted";
}

TEST_F(DragHostX11, AFailedStartWhileLeavingTheWindowRaisesThePromoteEvent)
{
    auto gone = (root() / "gone.txt").string();
    paths.arm({ gone });
    move_pointer(100, 100);
    pause_ms(100);
    left_button(true);
    pause_ms(50);
    move_pointer(350, 100); // out of the window
    ASSERT_TRUE(pump_until([&] { return !log->taken().empty(); }));
    EXPECT_EQ(log->taken().front(), "qfd://dnd/ole-promote");
    EXPECT_EQ(paths.peek(), std::vector<std::string> { gone });
    left_button(false);
    pump_until([&] { return !host->wire().focus().state().press_tracking; });
    EXPECT_FALSE(host->wire().focus().state().press_tracking);
}

} // namespace
