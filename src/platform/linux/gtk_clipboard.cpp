// The file clipboard through GTK: we offer x-special/gnome-copied-files, text/uri-list, plain text and,
// for a cut, application/x-kde-cutselection; we read the first two, and the last to tell a cut in a
// uri-list apart. GTK is called on the GTK thread (gtk_thread.h): the window's thread in the desktop
// program, the module's own thread in headless drivers that have a display but no window.

#include "common/text.h"
#include "platform/clipboard_formats.h"
#include "platform/linux/desktop_impl.h"
#include "platform/linux/gtk_thread.h"
#include "platform/paths.h"

#include <gtk/gtk.h>

#include <sys/stat.h>

namespace qf::platform {

namespace {

constexpr char const* GNOME_FILES = "x-special/gnome-copied-files";
constexpr char const* URI_LIST = "text/uri-list";
constexpr char const* KDE_CUT = "application/x-kde-cutselection";
constexpr char const* NO_DISPLAY = "Cannot open the display for the clipboard";

using linux_host::gtk_display_ready;
using linux_host::run_on_gtk_thread;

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
    else if (info == 3)
        bytes = "1";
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
        if (!gtk_display_ready())
            return Error { NO_DISPLAY };
        std::vector<std::string> paths;
        for (auto const& raw : raw_paths) {
            auto trimmed = platform::trim_path_text(raw);
            if (!trimmed.empty())
                paths.emplace_back(trimmed);
        }
        if (paths.empty())
            return clear();
        bool ok = false;
        (void)run_on_gtk_thread([&] {
            static GtkTargetEntry const targets[] = {
                { const_cast<gchar*>(GNOME_FILES), 0, 0 }, { const_cast<gchar*>(URI_LIST), 0, 1 },
                { const_cast<gchar*>("UTF8_STRING"), 0, 2 },
                { const_cast<gchar*>("text/plain;charset=utf-8"), 0, 2 },
                { const_cast<gchar*>(KDE_CUT), 0, 3 }, // offered for a cut only: the last entry
            };
            auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            bool cut = mode == "cut";
            auto* offer = new Offer { paths, cut ? "cut" : "copy" };
            ok = gtk_clipboard_set_with_data(
                clipboard, targets, G_N_ELEMENTS(targets) - (cut ? 0 : 1), provide, release, offer);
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

    Result<void> write_text(std::string const& text) override
    {
        if (!gtk_display_ready())
            return Error { NO_DISPLAY };
        bool ran = run_on_gtk_thread([&] {
            auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
        });
        if (!ran)
            return Error { NO_DISPLAY }; // the GTK thread has stopped: the program is ending
        return {};
    }

    Result<ClipboardFiles> read() override
    {
        if (!gtk_display_ready())
            return Error { NO_DISPLAY };
        ClipboardFiles files;
        bool ran = run_on_gtk_thread([&] {
            auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (auto text = wait_for(clipboard, GNOME_FILES)) {
                if (auto parsed = parse_gnome_copied_files(*text)) {
                    files = *parsed;
                    return;
                }
            }
            if (auto text = wait_for(clipboard, URI_LIST)) {
                files.paths = parse_uri_list(*text);
                if (!files.paths.empty()) {
                    auto cut = wait_for(clipboard, KDE_CUT);
                    files.mode = cut && cut->starts_with('1') ? "cut" : "copy";
                }
            }
        });
        if (!ran)
            return Error { NO_DISPLAY };
        return files;
    }

    Result<void> clear() override
    {
        if (!gtk_display_ready())
            return Error { NO_DISPLAY };
        bool ran = run_on_gtk_thread([] {
            auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            // Owning it with nothing and letting go leaves the clipboard without an owner: empty.
            gtk_clipboard_set_text(clipboard, "", 0);
            gtk_clipboard_clear(clipboard);
        });
        if (!ran)
            return Error { NO_DISPLAY };
        return {};
    }
};

} // namespace

std::shared_ptr<ShellClipboardAdapter> desktop_impl::gtk_shell_clipboard()
{
    // Only where a display is named (GTK runs on nothing else here); GTK itself starts on first use.
    if (!linux_host::display_named())
        return nullptr;
    static auto adapter = std::make_shared<GtkShellClipboard>();
    return adapter;
}

} // namespace qf::platform
