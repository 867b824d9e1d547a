/*
 * Turns the page's JSON into a typed chooser request, and the person's answer back into one path
 * or none. The extensions that survive reading decide both which kind of chooser is wanted and
 * which patterns its filter gets. The answer is judged from the outcome alone, without the
 * request. No state is kept between calls.
 */
#include "shell/path_chooser.h"

#include "common/json_full.h"

#include <algorithm>
#include <cctype>

namespace qf::shell {

namespace {

// A missing key and a value that is not a string both give an empty string, so get never meets a
// wrong type.
std::string text_of(Json const& args, char const* key)
{
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

// Unusable input is dropped field by field, not reported; arguments that are not an object give a
// request with its defaults.
ChooserRequest read_chooser_request(Json const& args)
{
    ChooserRequest request;
    if (!args.is_object())
        return request;
    request.title = text_of(args, "title");
    auto directory = args.find("directory");
    request.directory = directory != args.end() && directory->is_boolean() && directory->get<bool>();
    if (auto list = args.find("extensions"); list != args.end() && list->is_array()) {
        for (auto const& item : *list) {
            if (!item.is_string())
                continue;
            auto ext = item.get<std::string>();
            // A plain name only: a pattern character or a path would change what the filter matches.
            bool plain = !ext.empty() && std::all_of(ext.begin(), ext.end(), [](unsigned char c) {
                // A dot is refused as well, so "zip" is kept and "tar.gz" is dropped.
                return std::isalnum(c) || c == '_' || c == '-';
            });
            if (plain)
                request.extensions.push_back(ext);
        }
    }
    request.filter_name = text_of(args, "filterName");
    request.folder_label = text_of(args, "folderLabel");
    request.accept_label = text_of(args, "acceptLabel");
    return request;
}

bool chooser_takes_files(ChooserRequest const& request)
{
    // Extensions that were all dropped on reading count as none, which leaves a plain folder
    // request.
    return request.directory && !request.extensions.empty();
}

std::vector<std::string> chooser_patterns(ChooserRequest const& request)
{
    std::vector<std::string> patterns;
    for (auto const& ext : request.extensions) {
        std::string lower = ext, upper = ext;
        std::transform(
            lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::transform(
            upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        // The search keeps patterns unique: "7" has no case and gives "*.7" once, and "zip" with
        // "ZIP" still gives two patterns.
        for (auto const& p : { "*." + lower, "*." + upper })
            if (std::find(patterns.begin(), patterns.end(), p) == patterns.end())
                patterns.push_back(p);
    }
    return patterns;
}

std::optional<std::string> chosen_path(ChooserOutcome const& outcome)
{
    switch (outcome.button) {
    case ChooserButton::Cancel:
        return std::nullopt;
    case ChooserButton::Accept:
        // A file, as chosen (one of another type typed into the location field goes to the page, whose
        // install says what is wrong with it); the chooser itself opens a folder instead of answering.
        if (outcome.selected && !outcome.selected_is_folder)
            return outcome.selected;
        return std::nullopt;
    case ChooserButton::UseFolder:
        if (outcome.selected && outcome.selected_is_folder)
            return outcome.selected;
        // With a file or nothing selected, the folder shown is the answer, and it may be absent
        // too.
        return outcome.shown_folder;
    }
    return std::nullopt;
}

} // namespace qf::shell
