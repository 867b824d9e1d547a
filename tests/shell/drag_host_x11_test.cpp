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
        gtk_drag_dest_set(target, GTK_DEST_DEFAULT_ALL, nullptr, 0,
            static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
        gtk_drag_dest_add_uri_targets(target);
        g_signal_connect(target, "drag-data-received",
            G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data, unsigned,
                            unsigned, void* self) {
                auto* test = static_cast<DragHostX11*>(self);
                test->dropped_action = gdk_drag_context_get_selected_action(context);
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
    GdkDragAction dropped_action { static_cast<GdkDragAction>(0) };
    std::pair<int, int> drag_icon_size { 0, 0 }; // of the image the drag showed, when it was a picture
};

// Once a drag has begun: moves onto the target, notes the picture the drag shows, and lets go only after
// the target has seen the drag over it, so a slow machine cannot drop before the target has answered.
void script_drop_on_target(GtkWidget* source, DragHostX11* fixture_test)
{
    g_signal_connect(source, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, void* fixture) {
        g_timeout_add(
            50,
            [](void* self) -> int {
                auto* test = static_cast<DragHostX11*>(self);
                int tick = ++test->script_ticks;
                // The drag's picture is an image in a pop-up window of this process.
                GList* windows = gtk_window_list_toplevels();
                for (GList* at = windows; at; at = at->next) {
                    auto* window = GTK_WINDOW(at->data);
                    auto* child = gtk_bin_get_child(GTK_BIN(window));
                    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && child && GTK_IS_IMAGE(child)
                        && gtk_image_get_storage_type(GTK_IMAGE(child)) == GTK_IMAGE_PIXBUF)
                        if (auto* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(child)))
                            test->drag_icon_size
                                = { gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf) };
                }
                g_list_free(windows);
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
        fixture_test);
}

// A PNG of this size, as its file bytes.
std::vector<std::uint8_t> png_of(int width, int height)
{
    auto* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

TEST_F(DragHostX11, DraggingArmedFilesOutOfTheWindowDropsTheirUrisOnAnotherWindow)
{
    auto file = root() / "drag me.txt";
    qf::test::write_text(file, "x");
    paths.arm({ file.string() });
    move_pointer(100, 100);
    pause_ms(100);
    // The drag loop runs inside the press timer's tick; once the drag has begun the script reaches it there.
    script_drop_on_target(main, this);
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

// The page's drag out carries its picture (bytes or an image file) and its preferred action to the drop
// target; a picture that cannot be read leaves the drag with the usual icon and nothing else changed.
TEST_F(DragHostX11, APageDragShowsItsImageAndSuggestsItsMode)
{
    struct Case {
        char const* name;
        qf::drag_focus::DragMode mode;
        std::optional<qf::drag_focus::DragImage> image;
        GdkDragAction action;
        std::pair<int, int> icon;
    };
    auto picture = root() / "picture.png";
    auto bytes = png_of(30, 18);
    qf::test::write_text(picture, std::string(bytes.begin(), bytes.end()));
    Case const cases[] = {
        { "copy with bytes", qf::drag_focus::DragMode::Copy, qf::drag_focus::DragImage { png_of(24, 20), {} },
            GDK_ACTION_COPY, { 24, 20 } },
        { "move with a file", qf::drag_focus::DragMode::Move,
            qf::drag_focus::DragImage { {}, picture.string() }, GDK_ACTION_MOVE, { 30, 18 } },
        { "copy with a broken picture", qf::drag_focus::DragMode::Copy,
            qf::drag_focus::DragImage { { 'n', 'o', 't' }, {} }, GDK_ACTION_COPY, { 0, 0 } },
    };
    auto file = root() / "page drag.txt";
    qf::test::write_text(file, "x");
    script_drop_on_target(main, this);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        script_ticks = target_motion_ticks = 0;
        drag_icon_size = { 0, 0 };
        move_pointer(100, 100);
        pause_ms(100);
        left_button(true);
        pause_ms(100);
        paths.arm({ file.string() }); // as the page does right before it asks for the drag
        qf::shell::PageDragRequest request { { file.string() }, c.image, c.mode };
        auto outcome = host->start_page_drag(request);
        ASSERT_TRUE(outcome) << outcome.error().message;
        ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
        EXPECT_EQ((*outcome)["result"], "Dropped");
        EXPECT_TRUE((*outcome)["cursorPos"]["x"].is_number_integer());
        EXPECT_EQ(
            received, std::vector<std::string> { qf::file_uri(std::filesystem::canonical(file).string()) });
        EXPECT_EQ(dropped_action, c.action);
        EXPECT_EQ(drag_icon_size, c.icon);
        left_button(false);
        pump_until([&] { return !host->wire().focus().state().press_tracking; });
    }
    // A second drag of one arming is refused before it begins.
    left_button(true);
    pause_ms(50);
    auto refused = host->start_page_drag({ { file.string() }, std::nullopt, qf::drag_focus::DragMode::Copy });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is_null());
    // A path that does not exist is the drag's error.
    paths.arm({ file.string() });
    auto missing = host->start_page_drag(
        { { (root() / "gone").string() }, std::nullopt, qf::drag_focus::DragMode::Copy });
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("(os error 2)"), std::string::npos) << missing.error().message;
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
