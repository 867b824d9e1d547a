/*
 * Turns the path text stored for an agent into a path on this host. expand_agent_path first
 * resolves a leading "~/.config" against XDG_CONFIG_HOME, then passes the text to
 * expand_agent_path_text, which fills in placeholders and the home folder and evens out the
 * slashes. That second step takes its folders, environment lookup and path rules from an
 * AgentPathHost, which host_agent_paths fills from the real host. agent_path_exists checks the
 * expanded result on disk.
 */
#include "ai/agent_paths.h"

#include "common/environment.h"
#include "common/text.h"
#include "platform/paths.h"
#include "platform/platform_adapter.h"

#include <cstdlib>

namespace qf::ai {

namespace {

// Gives the byte position of the first match, or npos. The length check also keeps a needle longer
// than the text out of the loop.
size_t find_ignore_ascii_case(std::string_view text, std::string_view needle)
{
    if (needle.size() > text.size())
        return std::string_view::npos;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (equals_ignore_ascii_case(text.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

bool is_slash(char c) { return c == '/' || c == '\\'; }

// An XDG base folder: the variable when it holds an absolute path, else home joined with the default.
std::optional<std::string> xdg_folder(
    char const* variable, std::optional<std::string> const& home, char const* fallback)
{
    // An empty or relative value counts as unset: with home /home/u, XDG_CONFIG_HOME=conf still
    // gives /home/u/.config.
    if (auto value = environment_text(variable, EnvRule::Utf8);
        value && !value->empty() && (*value)[0] == '/')
        return value;
    if (!home)
        return std::nullopt;
    return *home + "/" + fallback;
}

} // namespace

// The order matters: placeholders go first, so a value that begins with "~" is still expanded, and
// slashes are changed last, so those brought in by replacements are covered too. Blank input
// returns empty text without reaching normalize.
std::string expand_agent_path_text(std::string_view stored, AgentPathHost const& host)
{
    std::string text(qf::trim_unicode_space(stored));
    if (text.empty())
        return {};
    struct Row {
        std::string_view placeholder;
        std::string_view variable;
        std::optional<std::string> const& fallback;
    };
    Row const rows[] = {
        { "%USERPROFILE%", "USERPROFILE", host.home },
        { "%APPDATA%", "APPDATA", host.roaming_app_data },
        { "%LOCALAPPDATA%", "LOCALAPPDATA", host.local_app_data },
    };
    for (auto const& row : rows) {
        // Only the first occurrence of each placeholder is replaced, in any letter case.
        auto at = find_ignore_ascii_case(text, row.placeholder);
        if (at == std::string::npos)
            continue;
        // A value from the environment wins over the host's folder, even when it is empty.
        auto replacement = host.env ? host.env(row.variable) : std::nullopt;
        if (!replacement)
            replacement = row.fallback;
        // With neither value the placeholder stays in the text as written.
        if (!replacement)
            continue;
        text.replace(at, row.placeholder.size(), *replacement);
    }
    if (!text.empty() && text[0] == '~' && host.home) {
        // Skips every slash after the tilde, so "~//notes" gets one separator after home, and "~"
        // or "~/" gives home itself.
        size_t rest = 1;
        while (rest < text.size() && is_slash(text[rest]))
            ++rest;
        text = rest == text.size() ? *host.home : *host.home + host.separator + text.substr(rest);
    }
    // A replaced value can bring spaces to the ends, so the text is trimmed again.
    text = std::string(qf::trim_unicode_space(text));
    // Text that looks like a URI keeps its slashes, since a changed separator would break it.
    if (text.empty() || !platform::looks_like_uri_scheme(text))
        for (auto& c : text)
            if (is_slash(c))
                c = host.separator;
    return host.normalize ? host.normalize(text) : text;
}

// The normalize function holds a reference to host.rules, so the result must not outlive them.
AgentPathHost host_agent_paths(AiHost const& host)
{
    AgentPathHost out;
    out.env = [](std::string_view name) { return environment_text(name, EnvRule::Utf8); };
    auto const& rules = host.rules;
    if (auto home = host.info.home_dir())
        out.home = home->string();
    auto roaming = xdg_folder("XDG_CONFIG_HOME", out.home, ".config");
    auto local = xdg_folder("XDG_DATA_HOME", out.home, ".local/share");
    // The two folders are set together or not at all; one without the other leaves both empty.
    if (roaming && local) {
        out.roaming_app_data = roaming;
        out.local_app_data = local;
    }
    out.separator = rules.path_separator();
    out.normalize = [&rules](std::string_view text) { return rules.normalize_path(text); };
    return out;
}

std::filesystem::path expand_agent_path(AiHost const& host, std::string_view stored)
{
    auto paths = host_agent_paths(host);
    std::string text(qf::trim_unicode_space(stored));
    // "~/.config/…" is the XDG configuration folder when one is set apart from the home folder.
    constexpr std::string_view config = ".config";
    if (text.size() > 1 && text[0] == '~' && is_slash(text[1])) {
        size_t start = 1;
        while (start < text.size() && is_slash(text[start]))
            ++start;
        auto rest = std::string_view(text).substr(start);
        // The character after ".config" must be a slash or the end, so "~/.configs" is left to the
        // home folder rule. With XDG_CONFIG_HOME=/cfg, "~/.config/tool" becomes "/cfg/tool".
        if (rest.starts_with(config) && (rest.size() == config.size() || is_slash(rest[config.size()]))) {
            if (auto xdg = environment_text("XDG_CONFIG_HOME", EnvRule::Utf8);
                xdg && !xdg->empty() && (*xdg)[0] == '/')
                text = *xdg + std::string(rest.substr(config.size()));
        }
    }
    return std::filesystem::path(expand_agent_path_text(text, paths));
}

bool agent_path_exists(AiHost const& host, std::string_view stored)
{
    auto path = expand_agent_path(host, stored);
    if (path.empty())
        return false;
    // With the error code, a failed lookup such as a denied folder counts as not existing instead
    // of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

} // namespace qf::ai
