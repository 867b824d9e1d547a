/*
 * Looks for the terminals of a fixed catalogue on the host and builds the arguments that open one
 * of them in a folder. Detection resolves each row's candidates through expand_user_and_find. The
 * row ids are also the keys that terminal_arguments compares with, so a new row needs a branch
 * there too. elevated_parameters is independent of the catalogue and flattens an argument list
 * into one string.
 */
#include "platform/windows/terminals.h"

#include <algorithm>

namespace qf::platform::windows {

std::vector<CatalogueRow> const& terminal_catalogue()
{
    static std::vector<CatalogueRow> const rows {
        { "wt", "Windows Terminal", { "wt.exe", "wt" } },
        { "powershell", "Windows PowerShell", { "powershell.exe" } },
        { "pwsh", "PowerShell",
            { "pwsh.exe", "C:\\Program Files\\PowerShell\\7\\pwsh.exe",
                "C:\\Program Files\\PowerShell\\7-preview\\pwsh.exe" } },
        { "cmd", "Command Prompt", { "cmd.exe" } },
        { "gitbash", "Git Bash",
            { "C:\\Program Files\\Git\\git-bash.exe", "C:\\Program Files (x86)\\Git\\git-bash.exe",
                "C:\\Users\\{user}\\AppData\\Local\\Programs\\Git\\git-bash.exe" } },
    };
    return rows;
}

std::vector<DetectedApp> detect_terminals(HostView const& host)
{
    std::vector<DetectedApp> out;
    for (auto const& row : terminal_catalogue()) {
        std::optional<std::string> found;
        // The first hit wins, so the order of candidates in the catalogue is the order of
        // preference.
        for (auto const* candidate : row.candidates) {
            if ((found = expand_user_and_find(candidate, host)))
                break;
        }
        // A row without a hit is still reported, with found empty.
        out.push_back(DetectedApp { row.id, row.name, found, true });
    }
    return out;
}

std::vector<std::string> terminal_arguments(std::string_view id, std::string_view folder)
{
    std::string f(folder);
    std::replace(f.begin(), f.end(), '/', '\\');
    if (id == "wt")
        return { "-d", f };
    if (id == "cmd")
        return { "/K", "cd /d " + f };
    if (id == "gitbash")
        return { "--cd=" + f };
    if (id == "pwsh" || id == "powershell") {
        // Inside a single-quoted PowerShell string a quote is written twice: C:\it's becomes
        // 'C:\it''s'.
        std::string quoted;
        for (char c : f) {
            quoted += c;
            if (c == '\'')
                quoted += '\'';
        }
        return { "-NoExit", "-Command", "Set-Location -LiteralPath '" + quoted + "'" };
    }
    // An unknown id gives an empty list, not an error.
    return {};
}

std::string elevated_parameters(std::vector<std::string> const& arguments)
{
    std::string out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        auto const& argument = arguments[i];
        bool quote = !argument.empty() && argument.find_first_of(" \"") != std::string::npos;
        std::string text;
        // Length of the backslash run just before the current character; any other character
        // resets it. As an example without backslashes, say "hi" comes out as "say ""hi""".
        std::size_t backslashes = 0;
        for (char c : argument) {
            if (c == '\\') {
                ++backslashes;
                text += c;
                continue;
            }
            if (c == '"') {
                // Backslashes right before a quote would escape it: they are doubled, then the quote is.
                text.append(backslashes, '\\');
                text += "\"\"";
            } else {
                text += c;
            }
            backslashes = 0;
        }
        if (quote) {
            text.append(backslashes, '\\'); // a trailing "\" must not swallow the closing quote
            text = "\"" + text + "\"";
        }
        if (i > 0)
            out += ' ';
        out += text;
    }
    return out;
}

} // namespace qf::platform::windows
