#include "navigator/host.h"

#include "common/file_io.h"
#include "common/text.h"
#include "navigator/unicode_text.h"

#include <algorithm>

namespace qf::navigator {

namespace {

bool is_windows_form(std::string_view text)
{
    if (text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))
        && text[1] == ':' && (text[2] == '/' || text[2] == '\\'))
        return true;
    return text.size() >= 2 && ((text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/'));
}

bool is_uri(std::string_view text)
{
    if (text.empty() || !((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
        return false;
    for (size_t i = 1; i < text.size(); ++i) {
        auto c = text[i];
        if (c == ':')
            return true;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return false;
}

} // namespace

std::string normalize_path(std::string_view path)
{
    std::string text = unicode_trim(path);
    if (text.empty())
        return text;
    if (is_windows_form(text)) {
        for (auto& c : text) {
            if (c == '/')
                c = '\\';
        }
        while (text.size() > 3 && text.back() == '\\')
            text.pop_back();
        return text;
    }
    if (text.size() == 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0])))
        return text;
    if (is_uri(text)) {
        while (!text.empty() && text.back() == '/')
            text.pop_back();
        return text;
    }
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string path_compare_key(std::string_view path)
{
    auto normalized = normalize_path(path);
    return is_windows_form(normalized) ? ascii_lower(normalized) : normalized;
}

FolderHiddenRule::FolderHiddenRule(std::filesystem::path const& dir)
{
    auto text = read_file_if_exists(dir / ".hidden");
    if (!text || !text->has_value())
        return;
    std::string_view rest = **text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            m_listed.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    std::sort(m_listed.begin(), m_listed.end());
}

bool FolderHiddenRule::is_hidden(std::string const& name) const
{
    if (!name.empty() && name[0] == '.')
        return true;
    return !m_listed.empty() && std::binary_search(m_listed.begin(), m_listed.end(), name);
}

bool is_hidden(std::filesystem::path const& dir, std::string const& name)
{
    return FolderHiddenRule(dir).is_hidden(name);
}

} // namespace qf::navigator
