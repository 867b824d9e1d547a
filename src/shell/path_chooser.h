#pragma once

// The page's request for a path chooser ("dialog.open") and what the person's answer in it means. No GTK
// here: the window's chooser (gtk_path_chooser.cpp) draws it, the rules are tested on their own.
//
// A request with "directory" true and no "extensions" asks for one folder. With "extensions" as well
// (["zip"], say) it asks for a folder or a file of those types: GTK's chooser cannot pick both kinds in
// one mode, so the chooser opens files (filtered to those types, folders shown to move through) and has
// a second button that takes the folder: the folder selected in the list, else the folder shown.

#include "common/json.h"

#include <optional>
#include <string>
#include <vector>

namespace qf::shell {

struct ChooserRequest {
    std::string title;
    bool directory = false;
    std::vector<std::string> extensions; // without the dot, as the page sent them
    std::string filter_name; // the filter's label; the extensions when empty
    std::string folder_label; // the take-the-folder button
    std::string accept_label; // the open-the-file button
};

ChooserRequest read_chooser_request(Json const& args);

// True when the request wants a folder or a file (the two-button chooser).
bool chooser_takes_files(ChooserRequest const& request);

// The patterns of the file filter: each extension in lower and upper case ("*.zip", "*.ZIP").
std::vector<std::string> chooser_patterns(ChooserRequest const& request);

enum class ChooserButton { Cancel, Accept, UseFolder };

struct ChooserOutcome {
    ChooserButton button = ChooserButton::Cancel;
    std::optional<std::string> selected; // the entry selected in the list
    bool selected_is_folder = false;
    std::optional<std::string> shown_folder; // the folder the list shows
};

// The path the page gets: null (nullopt) when the person cancelled or nothing fits the button.
std::optional<std::string> chosen_path(ChooserOutcome const& outcome);

} // namespace qf::shell
