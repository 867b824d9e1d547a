// The tray icon as a tray host meets it: a private session bus, a stand-in StatusNotifierWatcher
// (qf-fake-bus-service) that records the items it is told about, and the host's own calls to the item and its
// menu from a connection of their own.

#include "common/json_full.h"
#include "session_bus.h"
#include "shell/tray.h"
#include "test_env.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using qf::shell::Tray;

// The dash lies outside ASCII, so comparing the tooltip and the menu title also covers UTF-8 text
// crossing the bus.
constexpr char const* TITLE = "Quenfold \u2013 v0.5.0";

// The main loop turns until the condition holds or the cap has passed.
bool pump_until(std::function<bool()> const& condition)
{
    // Each check first drains whatever is ready without blocking, so the condition sees the effect
    // of all messages that have arrived so far.
    return qf::test::wait_until([&] {
        while (g_main_context_iteration(nullptr, FALSE)) { }
        return condition();
    });
}

// One call of the host, answered while the main loop turns (the item answers from this very loop).
struct Reply {
    // Owned by the reply and released in its destructor. It stays null when the call fails, and
    // error then holds the message.
    GVariant* value { nullptr };
    std::string error;
    // Set last, on success and on failure alike, so waiting for it covers both results.
    bool done { false };
    ~Reply()
    {
        if (value)
            g_variant_unref(value);
    }
};

// One private bus serves the whole suite, while each test gets its own watcher process, record
// file and host connection. The tray under test runs in this same process and main loop, so every
// exchange with it has to be pumped. The host connection plays the desktop's part and reaches the
// tray only through the bus.
class TrayHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new std::filesystem::path(qf::test::make_temp_dir("tray"));
        auto bus = qf::test::PrivateSessionBus::start(*s_root / "bus");
        ASSERT_TRUE(bus) << bus.error().message;
        // Assigned only once the bus has started, so a null s_bus tells SetUp and
        // TearDownTestSuite that there is nothing to use or stop.
        s_bus = new qf::test::PrivateSessionBus(std::move(*bus));
        // Before GIO's first look at the session bus in this process.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", s_bus->address().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        if (s_bus)
            s_bus->stop();
    }

    void SetUp() override
    {
        ASSERT_NE(s_bus, nullptr);
        // A new directory per test keeps the registrations of an earlier test out of this one's
        // record.
        m_record = qf::test::make_temp_dir("watcher") / "calls.txt";
        start_watcher();
        // This is a connection separate from GIO's shared session one, so the host has its own
        // unique name and its calls travel through the bus as another program's would. Both flags
        // are needed: the first does the client side of the handshake, the second registers with
        // the message bus to obtain that name.
        m_host = g_dbus_connection_new_for_address_sync(s_bus->address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override
    {
        // SetUp may have stopped at an assertion before the connection existed, and TearDown still
        // runs then.
        if (m_host) {
            g_dbus_connection_close_sync(m_host, nullptr, nullptr);
            g_object_unref(m_host);
        }
        stop_watcher();
    }

    void start_watcher()
    {
        auto watcher = s_bus->start_service(m_record, { "org.kde.StatusNotifierWatcher" });
        ASSERT_TRUE(watcher) << watcher.error().message;
        m_watcher.emplace(std::move(*watcher));
    }
    void stop_watcher()
    {
        // Calling this with no watcher running does nothing, which lets a test stop it early and
        // TearDown call it again.
        if (!m_watcher)
            return;
        // Killing and then waiting means the old process has ended before the caller deletes its
        // record or starts a successor.
        m_watcher->kill_tree();
        (void)m_watcher->wait();
        m_watcher.reset();
    }

    // The items the watcher was told about, as "{bus name} {object path}".
    std::vector<std::string> registrations() const
    {
        // A record that does not exist yet reads as an empty list, so this can be polled while the
        // watcher is still starting. Lines for other calls are skipped.
        std::vector<std::string> names;
        std::ifstream in(m_record);
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with("RegisterStatusNotifierItem "))
                names.push_back(line.substr(std::string("RegisterStatusNotifierItem ").size()));
        return names;
    }

    // The call must be asynchronous: the item answers from this thread's main loop, so a blocking
    // call would wait for a reply that nobody could send. The reply is on the heap because its
    // address is handed to the callback, and it has to stay put while the loop turns. A floating
    // parameters value is consumed by the call.
    std::unique_ptr<Reply> call(std::string const& destination, char const* path, char const* interface,
        char const* method, GVariant* parameters)
    {
        auto reply = std::make_unique<Reply>();
        g_dbus_connection_call(
            m_host, destination.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
            10000, nullptr,
            [](GObject* source, GAsyncResult* result, void* data) {
                auto* r = static_cast<Reply*>(data);
                GError* error = nullptr;
                // Exactly one of the two comes back: a value, which the reply now owns, or an
                // error, whose text is copied before it is freed.
                r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (error) {
                    r->error = error->message;
                    g_error_free(error);
                }
                r->done = true;
            },
            reply.get());
        EXPECT_TRUE(pump_until([&] { return reply->done; })) << method;
        return reply;
    }

    // The value of a successful reply is a tuple around a variant, "(v)", so the caller has to
    // unwrap it before reading the property.
    std::unique_ptr<Reply> item_property(std::string const& item, char const* name)
    {
        return call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    }

    // The menu's entries as "label|enabled" or "-" for a separator, from the layout the host reads.
    std::vector<std::string> menu_entries(std::string const& item, guint32* revision = nullptr)
    {
        // Asks from the root entry 0, at unlimited depth (-1), and with an empty name list, which
        // stands for all properties.
        auto layout = call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        EXPECT_TRUE(layout->value) << layout->error;
        std::vector<std::string> entries;
        if (!layout->value)
            return entries;
        guint32 rev = 0;
        GVariant* root = nullptr;
        // The @ in the format hands out the layout as a new reference rather than unpacking it,
        // hence the unref of root at the end.
        g_variant_get(layout->value, "(u@(ia{sv}av))", &rev, &root);
        if (revision)
            *revision = rev;
        GVariant* children = g_variant_get_child_value(root, 2);
        // Each child arrives boxed in a variant. Inside it are the id, the properties and its own
        // children, so index 1 is the property dictionary.
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            GVariant* props = g_variant_get_child_value(child, 1);
            char const* type = nullptr;
            char const* label = nullptr;
            // An entry that carries no "enabled" property counts as enabled, so the default has to
            // be TRUE before the lookup.
            gboolean enabled = TRUE;
            // The &s format borrows the string from props, so the entry text is built before the
            // references below are dropped.
            if (g_variant_lookup(props, "type", "&s", &type) && std::string(type) == "separator") {
                entries.push_back("-");
            } else {
                g_variant_lookup(props, "label", "&s", &label);
                g_variant_lookup(props, "enabled", "b", &enabled);
                entries.push_back(std::string(label ? label : "") + "|" + (enabled ? "on" : "off"));
            }
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        return entries;
    }

    // The callbacks write into this fixture, so the tray must not outlive it. Tests hold it in a
    // local variable, which is gone before TearDown runs. A failed creation is recorded here and
    // returned as null, for the test to assert on.
    std::unique_ptr<Tray> make_tray()
    {
        auto png = qf::test::read_text(std::filesystem::path(QF_APP_ICON));
        auto tray = Tray::create({ .title = TITLE,
            .icon_png = png,
            .icon_file = *s_root / "com.quenfold.app.png",
            .on_menu = [this](std::string const& id) { m_menu.push_back(id); },
            .on_activate = [this] { ++m_activated; } });
        EXPECT_TRUE(tray) << tray.error().message;
        return tray ? std::move(*tray) : nullptr;
    }

    bool name_owned(std::string const& name)
    {
        auto owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name.c_str()));
        // A failed call leaves this FALSE, so an error reads the same as a name without an owner.
        gboolean has = FALSE;
        if (owned->value)
            g_variant_get(owned->value, "(b)", &has);
        return has;
    }

    static inline std::filesystem::path* s_root = nullptr;
    static inline qf::test::PrivateSessionBus* s_bus = nullptr;
    std::filesystem::path m_record;
    std::optional<qf::process::Child> m_watcher;
    GDBusConnection* m_host { nullptr };
    std::vector<std::string> m_menu;
    int m_activated { 0 };
};

TEST_F(TrayHost, ALeftClickActivatesAndTheTooltipIsTheTitle)
{
    auto tray = make_tray();
    ASSERT_TRUE(tray);
    // The record is read with no loop turn in between, so the registration has to be complete when
    // create returns. Comparing the whole list also rules out a second registration.
    EXPECT_EQ(registrations(), std::vector<std::string> { tray->bus_name() + " /StatusNotifierItem" });
    auto const& item = tray->bus_name();

    auto tooltip = item_property(item, "ToolTip");
    ASSERT_TRUE(tooltip->value) << tooltip->error;
    GVariant* inner = nullptr;
    g_variant_get(tooltip->value, "(v)", &inner);
    char const* icon = nullptr;
    char const* title = nullptr;
    char const* text = nullptr;
    GVariantIter* pixmaps = nullptr;
    // The three strings are borrowed from inner, which is therefore released only after they are
    // compared. The pixmap iterator is a separate allocation and needs its own free.
    g_variant_get(inner, "(&sa(iiay)&s&s)", &icon, &pixmaps, &title, &text);
    EXPECT_STREQ(title, TITLE);
    EXPECT_STREQ(text, "");
    g_variant_iter_free(pixmaps);
    g_variant_unref(inner);

    // Everything a host reads at once: a left click activates (not a menu), the menu lies beside the item.
    auto all = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    ASSERT_TRUE(all->value) << all->error;
    GVariant* props = g_variant_get_child_value(all->value, 0);
    // Starts as the opposite of the expected answer, so a missing property cannot pass for a false
    // one.
    gboolean is_menu = TRUE;
    char const* menu = nullptr;
    char const* id = nullptr;
    char const* status = nullptr;
    char const* name = nullptr;
    EXPECT_TRUE(g_variant_lookup(props, "ItemIsMenu", "b", &is_menu));
    EXPECT_FALSE(is_menu);
    EXPECT_TRUE(g_variant_lookup(props, "Menu", "&o", &menu));
    EXPECT_STREQ(menu, "/MenuBar");
    EXPECT_TRUE(g_variant_lookup(props, "Id", "&s", &id));
    EXPECT_STREQ(id, "com.quenfold.app");
    EXPECT_TRUE(g_variant_lookup(props, "Status", "&s", &status));
    EXPECT_STREQ(status, "Active");
    EXPECT_TRUE(g_variant_lookup(props, "IconName", "&s", &name));
    EXPECT_STREQ(name, "com.quenfold.app");
    GVariant* icons = g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
    ASSERT_NE(icons, nullptr);
    // An assertion rather than an expectation, because the loop below indexes three entries
    // without checking.
    ASSERT_EQ(g_variant_n_children(icons), 3u);
    for (gsize i = 0; i < 3; ++i) {
        gint32 width = 0, height = 0;
        GVariant* bytes = nullptr;
        g_variant_get_child(icons, i, "(ii@ay)", &width, &height, &bytes);
        gsize size = 0;
        auto const* argb = static_cast<guchar const*>(g_variant_get_fixed_array(bytes, &size, 1));
        // Four bytes per pixel with no row padding: an icon of 20 by 20 would have to be 1600
        // bytes. The sample offset below relies on this.
        EXPECT_EQ(size, static_cast<gsize>(width * height * 4));
        // The middle of the icon is its opaque blue: alpha first, then red, green, blue.
        auto const* middle = argb + ((height / 2) * width + width / 5) * 4;
        EXPECT_EQ(middle[0], 0xff);
        // Together with the alpha check this fixes the byte order: if red and blue were swapped,
        // the larger value would be at index 1 and the comparison would fail.
        EXPECT_LT(middle[1], middle[3]);
        g_variant_unref(bytes);
    }
    g_variant_unref(icons);
    g_variant_unref(props);

    auto activated = call(
        item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 20));
    EXPECT_TRUE(activated->error.empty()) << activated->error;
    // Polled rather than read at once, so the test does not depend on the callback having run
    // before the reply arrived.
    EXPECT_TRUE(pump_until([&] { return m_activated == 1; }));
    // The right click shows the host's menu, the middle click and the wheel do nothing.
    for (char const* method : { "ContextMenu", "SecondaryActivate" })
        EXPECT_TRUE(call(
            item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 1, 2))
                        ->error.empty());
    EXPECT_TRUE(call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll",
        g_variant_new("(is)", 1, "vertical"))
                    ->error.empty());
    // Gives a wrongly queued activation or menu callback its chance to run, since the two checks
    // that follow expect that nothing happened.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    EXPECT_EQ(m_activated, 1);
    EXPECT_TRUE(m_menu.empty());

    // The item leaves the bus with the tray: the host removes the icon.
    std::string gone = item;
    // The name was copied beforehand because item may refer to storage that goes away with the
    // tray, while the polling still needs it.
    tray.reset();
    EXPECT_TRUE(pump_until([&] { return !name_owned(gone); }));
}

TEST_F(TrayHost, TheMenuIsServedAndRelabelled)
{
    auto tray = make_tray();
    ASSERT_TRUE(tray);
    auto const& item = tray->bus_name();
    guint32 first = 0;
    // Ids count from 1 in this order, separators included: 3 is "Open window", 4 the update check
    // and 6 "Quit". The events below address entries by these numbers.
    EXPECT_EQ(menu_entries(item, &first),
        (std::vector<std::string> {
            std::string(TITLE) + "|off", "-", "Open window|on", "Check for updates|on", "-", "Quit|on" }));

    auto event = [&](int id, char const* what) {
        return call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id, what, g_variant_new_int32(0), 0u));
    };
    EXPECT_TRUE(event(3, "clicked")->error.empty());
    EXPECT_TRUE(pump_until([&] { return m_menu.size() == 1; }));
    // Neither this event nor the hover may reach on_menu. No check follows directly; a stray id
    // would show up in the full comparison of m_menu below.
    event(1, "clicked"); // the disabled title
    event(6, "hovered");
    // One known and one unknown id in a single batch: entry 4 must still be acted on, while 99
    // comes back in the list of ids not found.
    auto group = call(item, "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
        g_variant_new_parsed("([(4, 'clicked', <0>, uint32 0), (99, 'clicked', <0>, uint32 0)],)"));
    ASSERT_TRUE(group->value) << group->error;
    qf::platform::linux_host::GCharPtr printed(g_variant_print(group->value, FALSE));
    EXPECT_STREQ(printed.get(), "([99],)");
    EXPECT_TRUE(event(6, "clicked")->error.empty());
    EXPECT_TRUE(pump_until([&] { return m_menu.size() == 3; }));
    // The exact order shows that the grouped click was handled between the two single ones and
    // that the ignored events left no trace.
    EXPECT_EQ(m_menu, (std::vector<std::string> { "show_main_window", "check_update", "quit" }));

    // The update check relabels its item; hosts hear of it and read the new layout.
    bool heard = false;
    // The callback gets the address of the local flag, so the subscription is removed before the
    // test goes on. The signal is delivered only while the loop turns.
    auto subscription = g_dbus_connection_signal_subscribe(
        m_host, item.c_str(), "com.canonical.dbusmenu", "LayoutUpdated", "/MenuBar", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, char const*, char const*, char const*, char const*, GVariant*, void* flag) {
            *static_cast<bool*>(flag) = true;
        },
        &heard, nullptr);
    // The subscription reaches the bus before the signal is sent.
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr);
    tray->set_update_label("Update to v9.9.9");
    EXPECT_TRUE(pump_until([&] { return heard; }));
    g_dbus_connection_signal_unsubscribe(m_host, subscription);
    guint32 second = 0;
    EXPECT_EQ(menu_entries(item, &second)[3], "Update to v9.9.9|on");
    // A host compares revisions to tell whether the layout it holds is stale, so relabelling has
    // to raise the number.
    EXPECT_GT(second, first);

    // The page's words replace the English ones.
    tray->set_label("show_main_window", "Fenster öffnen");
    tray->set_label("quit", "Beenden");
    auto entries = menu_entries(item, nullptr);
    EXPECT_EQ(entries[2], "Fenster öffnen|on");
    EXPECT_EQ(entries[5], "Beenden|on");
}

// Works on plain values with no bus: the page's JSON is read into texts, and those texts then
// translate the English update label.
TEST(TrayTexts, ThePagesWordsAreReadWholeAndPutTheVersionInPlace)
{
    auto texts = qf::shell::read_native_texts(qf::Json::parse(R"({"openWindow":"Fenster öffnen",
        "checkForUpdates":"Nach Updates suchen","updateTo":"Auf v{version} aktualisieren","quit":"Beenden"})"));
    ASSERT_TRUE(texts) << texts.error().message;
    EXPECT_EQ(texts->open_window, "Fenster öffnen");
    struct Case {
        char const* english;
        char const* shown;
    };
    // The version is taken from the English label and put in place of {version}: "Update to
    // v2.1.0" yields 2.1.0 without the v, which the German pattern supplies itself. A label of
    // neither known form passes through unchanged.
    for (auto [english, shown] : { Case { "Check for updates", "Nach Updates suchen" },
             Case { "Update to v2.1.0", "Auf v2.1.0 aktualisieren" },
             Case { "Something else", "Something else" } })
        EXPECT_EQ(qf::shell::tray_update_text(english, *texts), shown) << english;
    // Without the page's words the English stays.
    EXPECT_EQ(qf::shell::tray_update_text("Update to v2.1.0", {}), "Update to v2.1.0");

    for (auto const* bad : { R"([])", R"({"quit":5})" })
        EXPECT_FALSE(qf::shell::read_native_texts(qf::Json::parse(bad))) << bad;
    // 201 characters are too many, and a 0xFF byte never occurs in UTF-8. The values are built
    // directly, since JSON text holding such a byte could already fail in the parser.
    for (auto const& bad : { std::string(201, 'x'), std::string("Quit \xff") })
        EXPECT_FALSE(qf::shell::read_native_texts(qf::Json { { "quit", bad } }));
    // A null or absent word is not an error, unlike the number above: it stays empty and the
    // others are kept.
    auto partial = qf::shell::read_native_texts(qf::Json::parse(R"({"quit":"Quitter","openWindow":null})"));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->quit, "Quitter");
    EXPECT_TRUE(partial->open_window.empty());
}

TEST_F(TrayHost, AReturningHostIsToldAgainAndNoHostMeansNoTray)
{
    auto tray = make_tray();
    ASSERT_TRUE(tray);
    stop_watcher();
    // Removed while no watcher is running, so the registration found below can only come from the
    // new one. The test asks the tray for nothing; it has to notice the return by itself.
    std::filesystem::remove(m_record);
    start_watcher();
    EXPECT_TRUE(pump_until([&] {
        return registrations() == std::vector<std::string> { tray->bus_name() + " /StatusNotifierItem" };
    }));
    tray.reset();

    stop_watcher();
    auto none
        = Tray::create({ .title = TITLE, .icon_png = "", .icon_file = {}, .on_menu = {}, .on_activate = {} });
    // The icon data is empty too, yet the error must name the absent watcher.
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "no tray host (StatusNotifierWatcher) on the session bus");
}

} // namespace
