#pragma once

// Small text helpers shared by all subsystems: UTF-8 edges of paths, ASCII case, trimming, errno texts.

#include <filesystem>
#include <string>
#include <string_view>

namespace qf {

// Paths become UTF-8 text only at the JSON edge. On this host a path's native form is already bytes.
inline std::string path_to_utf8(std::filesystem::path const& path) { return path.string(); }
inline std::filesystem::path path_from_utf8(std::string_view text)
{
    return std::filesystem::path(std::string(text));
}

std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);
std::string_view trim_view(std::string_view text);
inline std::string trim(std::string_view text) { return std::string(trim_view(text)); }
bool is_valid_utf8(std::string_view text);
// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);
// Appends one code point as UTF-8 (the caller has checked it is a valid scalar value).
void append_utf8(std::string& out, char32_t cp);

// "No such file or directory (os error 2)": an operating-system error of a file or process call.
std::string os_error_text(int error_number);

} // namespace qf
