/*
 * Turns the console tables of two network commands into share data. Both parsers first pass the
 * raw bytes through trimmed_lines, then recognise rows by their words rather than by column
 * positions, so unrelated lines drop out. Neither reports an error: text without a matching row
 * gives an empty list.
 */
#include "platform/windows/net_shares_text.h"

#include "common/text.h"

namespace qf::platform::windows {

namespace {

// Lines split at line feeds, one carriage return dropped at each end, invalid UTF-8 replaced, trimmed.
std::vector<std::string> trimmed_lines(std::string_view bytes)
{
    auto text = to_valid_utf8(bytes);
    std::vector<std::string> lines;
    std::string_view rest = text;
    for (;;) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(std::string(trim_unicode_space(line)));
        // The last line has just been added here, so even empty input yields one (empty) line.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

std::vector<std::string> parse_net_view_output(std::string_view bytes)
{
    std::vector<std::string> shares;
    for (auto const& line : trimmed_lines(bytes)) {
        if (line.empty() || line.starts_with("\\\\"))
            continue;
        auto words = split_unicode_space(line);
        if (words.size() < 2 || equals_ignore_ascii_case(words[0], "share")
            || !equals_ignore_ascii_case(words[1], "disk"))
            continue;
        shares.push_back(words[0]);
    }
    return shares;
}

std::string net_use_share_name(std::string const& token)
{
    std::string stripped = token;
    while (!stripped.empty() && stripped.back() == '\\')
        stripped.pop_back();
    auto slash = stripped.find_last_of("\\/");
    std::string last = slash == std::string::npos ? stripped : stripped.substr(slash + 1);
    size_t lead = 0;
    while (lead < token.size() && token[lead] == '\\')
        ++lead;
    // For "\\host\docs" the last component "docs" is returned. For "\\host" it equals the token
    // without its leading backslashes, so the whole token serves as the name.
    if (!last.empty() && last != token.substr(lead))
        return last;
    return token;
}

std::vector<NetUseShare> parse_net_use_output(std::string_view bytes)
{
    std::vector<NetUseShare> shares;
    for (auto const& line : trimmed_lines(bytes)) {
        if (line.find("\\\\") == std::string::npos)
            continue;
        for (auto const& token : split_unicode_space(line)) {
            // Only the first remote name of a line counts, whatever columns stand before it.
            if (token.starts_with("\\\\")) {
                shares.push_back({ net_use_share_name(token), token });
                break;
            }
        }
    }
    return shares;
}

} // namespace qf::platform::windows
