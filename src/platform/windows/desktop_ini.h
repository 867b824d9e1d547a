#pragma once

// The view hints a folder's desktop.ini may carry in its [ViewState] section. Pure decoding of the
// file's bytes: UTF-16 with either byte-order mark, otherwise UTF-8 (with or without its mark).

#include <optional>
#include <string>
#include <string_view>

namespace qf::platform::windows::desktop_ini {

struct ViewStateHints {
    std::optional<std::string> folder_type;
    std::optional<std::string> mode;
    std::optional<std::string> vid;
    std::optional<std::string> icon_size;
    std::optional<std::string> sort;
};

// The file's text as UTF-8; none when it is not valid in its encoding.
std::optional<std::string> decode_ini_text(std::string_view bytes);

// The hints of the [ViewState] section (any letter case); all none when the text cannot be decoded.
ViewStateHints parse_view_state(std::string_view bytes);

} // namespace qf::platform::windows::desktop_ini
