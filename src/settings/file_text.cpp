/*
 * Reads, creates, replaces and parses small state files, turning failures into Result errors with
 * plain text. Reading checks the encoding but does not parse; callers pass the text to
 * parse_json_text themselves.
 */
#include "settings/file_text.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/text.h"

namespace qf::settings {

Result<std::optional<std::string>> read_utf8_file(std::filesystem::path const& path)
{
    auto data = QF_TRY(read_file_if_exists(path, ""));
    if (data && !is_valid_utf8(*data))
        return Error { NOT_UTF8_TEXT };
    return data;
}

Result<void> create_folder(std::filesystem::path const& folder)
{
    std::error_code ec;
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is no error.
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error { os_error_text(ec.value()) };
    return {};
}

Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes)
{
    // The qf:: prefix is required: inside this namespace the plain name finds this two-argument
    // function and hides the shared one.
    return qf::replace_file(path, bytes, { .keep_mode = true, .skip_unchanged = true });
}

Result<Json> parse_json_text(std::string_view text)
{
    // Tested before parsing because the JSON library would silently skip the mark.
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error {
            "syntax error while parsing value at line 1, column 1: a byte-order mark is not JSON"
        };
    try {
        return Json::parse(text.begin(), text.end());
    } catch (Json::parse_error const& error) {
        std::string message = error.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 1: ..." without the tag.
        if (auto close = message.find("] ");
            message.starts_with("[json.exception.") && close != std::string::npos)
            message.erase(0, close + 2);
        return Error { message };
    }
}

} // namespace qf::settings
