#include "shell/gtk_path_chooser.h"

#include "common/json_full.h"
#include "platform/linux/gobject_ptr.h"

#include <gtk/gtk.h>

#include <memory>

namespace qf::shell {

namespace {

constexpr int RESPONSE_USE_FOLDER = 1;

struct PendingChooser {
    std::function<void(Json)> answer;
};

std::optional<std::string> take_filename(char* path)
{
    platform::linux_host::GCharPtr owned(path);
    if (!owned)
        return std::nullopt;
    return std::string(owned.get());
}

// The chooser went away without an answer (its window was closed with the main window): the page still
// gets one.
void on_destroy(GtkWidget* dialog, void* data)
{
    std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    pending->answer(Json(nullptr));
}

void on_response(GtkDialog* dialog, int response, void* data)
{
    std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    ChooserOutcome outcome;
    outcome.button = response == GTK_RESPONSE_ACCEPT ? ChooserButton::Accept
        : response == RESPONSE_USE_FOLDER            ? ChooserButton::UseFolder
                                                     : ChooserButton::Cancel;
    outcome.selected = take_filename(gtk_file_chooser_get_filename(chooser));
    outcome.selected_is_folder
        = outcome.selected && g_file_test(outcome.selected->c_str(), G_FILE_TEST_IS_DIR);
    outcome.shown_folder = take_filename(gtk_file_chooser_get_current_folder(chooser));
    auto picked = chosen_path(outcome);
    // Both handlers go before the widget does, so that destroying it cannot answer a second time.
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    pending->answer(picked ? Json(*picked) : Json(nullptr));
}

} // namespace

void open_folder_or_file_chooser(
    GtkWindow* parent, ChooserRequest const& request, std::function<void(Json)> answer)
{
    auto label = [](std::string const& text, char const* fallback) {
        return text.empty() ? fallback : text.c_str();
    };
    auto* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Cancel", GTK_RESPONSE_CANCEL, label(request.folder_label, "Use this folder"), RESPONSE_USE_FOLDER,
        label(request.accept_label, "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    auto* filter = gtk_file_filter_new();
    for (auto const& pattern : chooser_patterns(request))
        gtk_file_filter_add_pattern(filter, pattern.c_str());
    std::string shown = request.filter_name;
    for (auto const& ext : request.extensions)
        if (request.filter_name.empty())
            shown += (shown.empty() ? "*." : ", *.") + ext;
    gtk_file_filter_set_name(filter, shown.c_str());
    // Folders stay in the list whatever the filter, so the person can move through them and take one.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    // It opens in the home folder rather than on the recent files, where no folder is shown to take.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
    auto* pending = new PendingChooser { std::move(answer) };
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), pending);
    gtk_widget_show(dialog);
}

} // namespace qf::shell
