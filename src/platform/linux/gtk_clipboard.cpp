// The file clipboard through GTK: we offer x-special/gnome-copied-files, text/uri-list and plain text,
// and read the first two. GTK is used from the thread that owns its main context: the window's thread
// in the desktop program; a thread of our own in headless drivers that have a display but no window.

#include "common/text.h"
#include "platform/clipboard_formats.h"
#include "platform/linux/desktop_impl.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace qf::platform {

namespace {

constexpr char const* GNOME_FILES = "x-special/gnome-copied-files";
constexpr char const* URI_LIST = "text/uri-list";
constexpr char const* NO_DISPLAY = "Cannot open the display for the clipboard";

// Runs fn on the GTK thread and waits for it.
void on_gtk_thread(std::function<void()> fn)
{
    GMainContext* context = g_main_context_default();
    if (g_main_context_is_owner(context)) {
        fn();
        return;
    }
    struct Call {
        std::function<void()> fn;
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done { false };
    } call { std::move(fn), {}, {}, false };
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            c->fn();
            std::lock_guard lock(c->mutex);
            c->done = true;
            c->done_cv.notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(call.mutex);
    call.done_cv.wait(lock, [&] { return call.done; });
}

// True when GTK can be used: already running in this process, or started here on a thread of our own.
bool ensure_gtk()
{
    static bool const ready = [] {
        if (gdk_display_get_default())
            return true;
        char const* x11 = std::getenv("DISPLAY");
        char const* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!x11 || !*x11) && (!wayland || !*wayland))
            return false;
        std::mutex mutex;
        std::condition_variable cv;
        int state = 0; // 1 running, -1 failed
        std::thread([&] {
            GMainContext* context = g_main_context_default();
            g_main_context_acquire(context);
            bool ok = gtk_init_check(nullptr, nullptr);
            {
                std::lock_guard lock(mutex);
                state = ok ? 1 : -1;
            }
            cv.notify_all();
            if (!ok)
                return;
            // The loop serves other programs' requests for what we put on the clipboard.
            while (true)
                g_main_context_iteration(context, TRUE);
        }).detach();
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return state != 0; });
        return state == 1;
    }();
    return ready;
}

struct Offer {
    std::vector<std::string> paths;
    std::string mode;
};

void provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
{
    auto* offer = static_cast<Offer*>(data);
    std::string bytes;
    if (info == 0)
        bytes = gnome_copied_files(offer->paths, offer->mode);
    else if (info == 1)
        bytes = uri_list(offer->paths);
    else {
        for (auto const& path : offer->paths)
            bytes += (bytes.empty() ? "" : "\n") + path;
    }
    if (info == 2) {
        gtk_selection_data_set_text(selection, bytes.c_str(), static_cast<gint>(bytes.size()));
        return;
    }
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
        reinterpret_cast<guchar const*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void release(GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

std::optional<std::string> wait_for(GtkClipboard* clipboard, char const* target)
{
    GtkSelectionData* data
        = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string(target));
    if (!data)
        return std::nullopt;
    gint length = 0;
    auto const* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::optional<std::string> out;
    if (bytes && length >= 0)
        out = std::string(reinterpret_cast<char const*>(bytes), static_cast<size_t>(length));
    gtk_selection_data_free(data);
    return out;
}

class GtkShellClipboard final : public ShellClipboardAdapter {
public:
    Result<void> write(std::vector<std::string> const& raw_paths, std::string const& mode) override
    {
        if (!ensure_gtk())
            return Error { NO_DISPLAY };
        std::vector<std::string> paths;
        for (auto const& raw : raw_paths) {
            auto trimmed = trim_unicode_space(raw);
            if (!trimmed.empty())
                paths.emplace_back(trimmed);
        }
        if (paths.empty())
            return clear();
        bool ok = false;
        on_gtk_thread([&] {
            static GtkTargetEntry const targets[] = {
                { const_cast<gchar*>(GNOME_FILES), 0, 0 },
                { const_cast<gchar*>(URI_LIST), 0, 1 },
                { const_cast<gchar*>("UTF8_STRING"), 0, 2 },
                { const_cast<gchar*>("text/plain;charset=utf-8"), 0, 2 },
            };
            auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            auto* offer = new Offer { paths, mode == "cut" ? "cut" : "copy" };
            ok = gtk_clipboard_set_with_data(
                clipboard, targets, G_N_ELEMENTS(targets), provide, release, offer);
            if (!ok) {
                delete offer;
                return;
            }
            gtk_clipboard_set_can_store(clipboard, targets, 2);
        });
        if (!ok)
            return Error { "Failed to set the clipboard" };
        return {};
    }

    Result<ClipboardFiles> read() override
    {
        if (!ensure_gtk())
            return Error { NO_DISPLAY };
        ClipboardFiles files;
        on_gtk_thread([&] {
            auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (auto text = wait_for(clipboard, GNOME_FILES)) {
                if (auto parsed = parse_gnome_copied_files(*text)) {
                    files = *parsed;
                    return;
                }
            }
            if (auto text = wait_for(clipboard, URI_LIST)) {
                files.paths = parse_uri_list(*text);
                if (!files.paths.empty())
                    files.mode = "copy";
            }
        });
        return files;
    }

    Result<void> clear() override
    {
        if (!ensure_gtk())
            return Error { NO_DISPLAY };
        on_gtk_thread([] {
            auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            // Owning it with nothing and letting go leaves the clipboard without an owner: empty.
            gtk_clipboard_set_text(clipboard, "", 0);
            gtk_clipboard_clear(clipboard);
        });
        return {};
    }
};

} // namespace

std::shared_ptr<ShellClipboardAdapter> desktop_impl::gtk_shell_clipboard()
{
    // Only where a display is named (or GTK already runs); GTK itself starts on first use.
    char const* x11 = std::getenv("DISPLAY");
    char const* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland) && !gdk_display_get_default())
        return nullptr;
    static auto adapter = std::make_shared<GtkShellClipboard>();
    return adapter;
}

} // namespace qf::platform
