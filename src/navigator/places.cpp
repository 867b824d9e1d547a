/*
 * Finds where browsing can start and what lies above a path: the default folder, a path's parent,
 * the user's standard folders and the mounted network shares. Folder lookups end in
 * normalize_existing_dir, so a folder is reported only if it exists as a directory at that moment.
 * resolve_user_folders needs the home folder first, since the others are looked up from it, and
 * shell_places_worker joins its result with the shares from the mount table into one JSON answer.
 * Typed text takes its own route through expand_path. Nothing is kept between calls: the
 * environment, user-dirs.dirs and the mount table are read afresh.
 */
#include "navigator/places.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/perf_log.h"
#include "common/text.h"
#include "ipc/answers.h"
#include "navigator/entries.h"
#include "navigator/host.h"
#include "navigator/path_guard.h"
#include "navigator/timing.h"
#include "navigator/unicode_text.h"
#include "platform/paths.h"
#include "platform/windows/env_expand.h"
#include "platform/windows/net_shares_text.h"
#include "platform/windows/path_parent.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

// POSIX leaves it to the program to declare this null-terminated array of "NAME=value" strings;
// expand_path walks it.
extern char** environ;

namespace qf::navigator {

// Gives nullopt both when no metadata can be read and when the path is not a directory, so callers
// can simply try their next candidate. The text is made valid UTF-8 before it is normalized,
// because names on this host may hold arbitrary bytes.
std::optional<std::string> normalize_existing_dir(
    NavigatorHost const& host, std::filesystem::path const& path)
{
    auto meta = read_meta(path, true);
    if (!meta || !meta->is_dir)
        return std::nullopt;
    return host.normalize_path(to_valid_utf8(path_to_utf8(path)));
}

// A home folder that is unset, missing or not a directory is no error here; the root takes its
// place. The call fails only when the root cannot be read as a directory either.
Result<std::string> resolve_default_browse_path(NavigatorHost const& host)
{
    if (auto home = host.home_dir()) {
        if (auto dir = normalize_existing_dir(host, *home))
            return *dir;
    }
    // This host's counterpart of C:\ is the file-system root.
    if (auto root = normalize_existing_dir(host, "/"))
        return *root;
    return Error { "Could not resolve a default browse path" };
}

// Works on the text alone and never touches the disk. Empty parts vanish, so repeated and trailing
// slashes do not count: "/a//b/" gives "/a", "/a" gives "/", and both "/" and "a" give nullopt. A
// ".." is kept as an ordinary part and is not resolved.
std::optional<std::string> posix_parent_path(std::string_view path)
{
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string_view> parts;
    size_t pos = 0;
    bool first = true;
    // The bound includes path.size() so that an empty piece after a final slash is visited as
    // well; it adds no part.
    while (pos <= path.size()) {
        auto end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        auto part = path.substr(pos, end - pos);
        // A "." is dropped except at the start of a relative path, where it is the only thing
        // naming the folder: "./a" gives ".", while "a/./b" gives "a".
        if (!part.empty() && (part != "." || (first && !absolute)))
            parts.push_back(part);
        if (!part.empty() || pos != 0)
            first = false;
        pos = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    parts.pop_back();
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// An error means that the guard refused the path; a successful but empty optional means that there
// is nothing above it. Callers have to tell the two apart.
Result<std::optional<std::string>> navigator_parent(NavigatorHost const& host, std::string const& path)
{
    QF_TRY_VOID(ensure_native_path(path));
    auto trimmed = std::string(platform::trim_path_text(path));
    // A drive letter with a colon, or two leading slashes of either kind, selects the Windows
    // rule: "C:\x" and "\\srv\share" go there, and so does "//srv/share". A single leading slash
    // stays with the POSIX rule.
    bool windows = trimmed.size() >= 2
        && ((std::isalpha(static_cast<unsigned char>(trimmed[0])) && trimmed[1] == ':')
            || ((trimmed[0] == '\\' || trimmed[0] == '/') && (trimmed[1] == '\\' || trimmed[1] == '/')));
    auto parent = windows ? platform::windows::windows_parent_path(trimmed) : posix_parent_path(trimmed);
    if (!parent || parent->empty())
        return std::optional<std::string> {};
    return std::optional<std::string> { host.normalize_path(*parent) };
}

namespace {

bool starts_shell_name(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool continues_shell_name(char c) { return starts_shell_name(c) || (c >= '0' && c <= '9'); }

} // namespace

// One pass from left to right. Values are appended to the output and not scanned again, so a "$"
// inside a value stays literal and a variable that refers to itself cannot loop.
std::string expand_shell_references(std::string_view text)
{
    // "$NAME" and "${NAME}" as this host's shells write them; names match exactly, and a reference to
    // an undefined name stays as it was typed.
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // A "$" at the very end has no name after it and is copied as it is.
        if (text[i] != '$' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        bool braced = text[i + 1] == '{';
        // For "${HOME}/x" at i = 0, start is 2, end stops at 6 on the brace and the scan goes on
        // at 7; for "$HOME/x" these are 1, 5 and 5.
        size_t start = i + (braced ? 2 : 1);
        size_t end = start;
        if (end < text.size() && starts_shell_name(text[end]))
            for (++end; end < text.size() && continues_shell_name(text[end]); ++end) { }
        bool closed = !braced || (end < text.size() && text[end] == '}');
        // With no valid name, as in "$1", or no closing brace, as in "${HOME", only the "$" is
        // copied; the characters behind it then go through the loop as plain text.
        if (end == start || !closed) {
            out += text[i++];
            continue;
        }
        std::string name(text.substr(start, end - start));
        size_t after = braced ? end + 1 : end;
        if (auto const* value = std::getenv(name.c_str()))
            out += value;
        else
            out += text.substr(i, after - i);
        i = after;
    }
    return out;
}

// The Windows-style references are expanded first, and the shell pass runs over that result, so a
// "$NAME" brought in by the first pass is expanded too. Swapping the two steps would change such
// results.
std::string expand_path(std::string const& path)
{
    // Environment names on this host are case-sensitive; an exact match wins, then any spelling.
    auto lookup = [](std::string_view name) -> std::optional<std::string> {
        std::string key(name);
        if (auto const* value = std::getenv(key.c_str()))
            return std::string(value);
        // Reached only when no variable has the exact spelling. If several differ from the name in
        // case alone, the first in environment order is taken.
        for (char** env = environ; env && *env; ++env) {
            std::string_view entry = *env;
            auto eq = entry.find('=');
            if (eq != std::string_view::npos && equals_ignore_ascii_case(entry.substr(0, eq), name))
                return std::string(entry.substr(eq + 1));
        }
        return std::nullopt;
    };
    auto expanded = platform::windows::expand_environment_strings(path, lookup);
    return expand_shell_references(expanded);
}

namespace {

// The folders of xdg-user-dirs: XDG_*_DIR="$HOME/..." lines of user-dirs.dirs.
std::optional<std::filesystem::path> xdg_user_dir(std::string const& key, std::filesystem::path const& home)
{
    std::filesystem::path config;
    // Only an absolute XDG_CONFIG_HOME is used; an empty or relative one counts as unset.
    if (auto const* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else
        config = home / ".config";
    auto text = read_file_if_exists(config / "user-dirs.dirs");
    // An unreadable file and a missing one are treated alike: there is no setting, and user_folder
    // falls back to the plain folder name.
    if (!text || !text->has_value())
        return std::nullopt;
    std::string_view rest = **text;
    std::optional<std::filesystem::path> found;
    // The loop runs to the end instead of stopping at the first hit, so the last usable line for a
    // key wins, as it would if a shell read the file.
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = trim_view(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
        // The "=" belongs to the comparison so that a longer key with the same beginning does not
        // match. Lines starting with "#" fail here as well.
        if (!line.starts_with(key + "="))
            continue;
        auto value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        std::string resolved;
        // "$HOME/Music" keeps "/Music" after the five characters of "$HOME". A value that is
        // neither under $HOME nor absolute is skipped and leaves an earlier hit in place.
        if (value.starts_with("$HOME"))
            resolved = path_to_utf8(home) + std::string(value.substr(5));
        else if (value.starts_with("/"))
            resolved = std::string(value);
        else
            continue;
        found = path_from_utf8(resolved);
    }
    return found;
}

// A configured folder is final: if it does not exist the answer is nullopt, without trying `name`
// under home. That fallback serves only a key with no usable line.
std::optional<std::string> user_folder(NavigatorHost const& host, std::filesystem::path const& home,
    std::string const& name, std::string const& xdg_key)
{
    if (auto xdg = xdg_user_dir(xdg_key, home)) {
        // A folder set to home itself is one the user switched off.
        if (host.normalize_path(path_to_utf8(*xdg)) == host.normalize_path(path_to_utf8(home)))
            return std::nullopt;
        return normalize_existing_dir(host, *xdg);
    }
    return normalize_existing_dir(host, home / name);
}

} // namespace

// A variable that is set but does not name an existing directory does not end the search; the next
// candidate is tried, and the folder under home comes last.
std::optional<std::string> resolve_onedrive_folder(
    NavigatorHost const& host, std::filesystem::path const& home)
{
    for (char const* name : { "OneDrive", "OneDriveConsumer" }) {
        auto const* value = std::getenv(name);
        if (!value || !is_valid_utf8(value))
            continue;
        if (auto dir = normalize_existing_dir(host, path_from_utf8(std::string(trim_unicode_space(value)))))
            return dir;
    }
    return normalize_existing_dir(host, home / "OneDrive");
}

// Only a missing home makes this fail. Each other folder is optional and is left empty when it
// cannot be found.
Result<UserFolders> resolve_user_folders(NavigatorHost const& host)
{
    UserFolders folders;
    folders.home = QF_TRY(resolve_default_browse_path(host));
    auto home = path_from_utf8(folders.home);
    folders.desktop = user_folder(host, home, "Desktop", "XDG_DESKTOP_DIR");
    folders.documents = user_folder(host, home, "Documents", "XDG_DOCUMENTS_DIR");
    folders.downloads = user_folder(host, home, "Downloads", "XDG_DOWNLOAD_DIR");
    folders.pictures = user_folder(host, home, "Pictures", "XDG_PICTURES_DIR");
    folders.music = user_folder(host, home, "Music", "XDG_MUSIC_DIR");
    folders.videos = user_folder(host, home, "Videos", "XDG_VIDEOS_DIR");
    folders.onedrive = resolve_onedrive_folder(host, home);
    return folders;
}

// All eight keys are written whether or not the folder was found, so a reader can rely on their
// presence.
Json user_folders_json(UserFolders const& f)
{
    auto text = [](std::optional<std::string> const& v) { return ipc::optional_json(v); };
    Json out = Json::object();
    out["home"] = f.home;
    out["desktop"] = text(f.desktop);
    out["documents"] = text(f.documents);
    out["downloads"] = text(f.downloads);
    out["pictures"] = text(f.pictures);
    out["music"] = text(f.music);
    out["videos"] = text(f.videos);
    out["onedrive"] = text(f.onedrive);
    return out;
}

namespace {

bool is_network_fs(std::string_view type)
{
    return type == "cifs" || type == "smb3" || type == "smbfs" || type == "nfs" || type == "nfs4"
        || type == "fuse.sshfs" || type == "9p" || type == "afs" || type == "ncpfs";
}

} // namespace

// For "36 25 0:32 / /mnt/d rw - cifs //srv/share rw", head[4] is "/mnt/d", tail[0] is "cifs" and
// tail[1] is "//srv/share". A line without the separator, with too few fields or with a local file
// system is skipped, and the rest are still read.
std::vector<NetworkShare> network_mounts_from_mountinfo(std::string_view mountinfo)
{
    std::vector<NetworkShare> shares;
    while (!mountinfo.empty()) {
        auto end = mountinfo.find('\n');
        auto line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view {} : mountinfo.substr(end + 1);
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        auto dash = line.find(" - ");
        if (dash == std::string_view::npos)
            continue;
        // The number of optional fields before the dash varies, so the two halves are split
        // separately and the type and source are counted from the dash. Blanks inside a path are
        // still escaped at this point; decoding before the split would tear such fields apart.
        std::vector<std::string_view> head, tail;
        for (auto* list : { &head, &tail }) {
            auto part = list == &head ? line.substr(0, dash) : line.substr(dash + 3);
            size_t pos = 0;
            while (pos < part.size()) {
                auto space = part.find(' ', pos);
                if (space == std::string_view::npos)
                    space = part.size();
                if (space > pos)
                    list->push_back(part.substr(pos, space - pos));
                pos = space + 1;
            }
        }
        if (head.size() < 5 || tail.size() < 2 || !is_network_fs(tail[0]))
            continue;
        // mountinfo escapes blanks and a few other bytes as \ooo.
        auto mount_point = decode_octal_escapes(head[4]);
        auto source = decode_octal_escapes(tail[1]);
        // The remote name in the "\\server\share" form the name rule reads: //srv/share, srv:/export.
        std::string remote = source;
        // "//srv/share" becomes "\\srv\share" and "srv:/export" becomes "\\srv\export". For
        // "srv:export" the missing backslash is put in between. A source of neither form goes on
        // unchanged.
        if (remote.starts_with("//")) {
            for (auto& c : remote)
                c = c == '/' ? '\\' : c;
        } else if (auto colon = remote.find(':'); colon != std::string::npos) {
            std::string exported = remote.substr(colon + 1);
            for (auto& c : exported)
                c = c == '/' ? '\\' : c;
            remote = "\\\\" + remote.substr(0, colon) + (exported.starts_with("\\") ? "" : "\\") + exported;
        }
        auto name = platform::windows::net_use_share_name(remote);
        if (name.starts_with("\\\\")) {
            // A bare server: show it without the backslashes.
            name = name.substr(2);
        }
        // The mount point stands in for a missing name, so an entry has something to show.
        if (name.empty())
            name = mount_point;
        shares.push_back({ to_valid_utf8(name), to_valid_utf8(mount_point) });
    }
    return shares;
}

// A mount table that cannot be read yields an empty list, not an error, so the other shell places
// are still answered.
std::vector<NetworkShare> list_net_use_shares()
{
    auto text = read_file_if_exists("/proc/self/mountinfo");
    if (!text || !text->has_value())
        return {};
    return network_mounts_from_mountinfo(**text);
}

// Compares lower-case names first and paths only on a tie. Entries equal in both compare false
// either way round, as std::stable_sort requires, and keep their order.
bool cmp_network_shares(NetworkShare const& a, NetworkShare const& b)
{
    auto an = unicode_lower(a.name), bn = unicode_lower(b.name);
    if (an != bn)
        return an < bn;
    return unicode_lower(a.path) < unicode_lower(b.path);
}

// The computers are appended behind the mapped shares, so on equal paths the mapped one is kept.
// "\\NAS" and "\\nas" share one key and give a single entry. Duplicates must go before the sort,
// which would otherwise decide which spelling comes first.
std::vector<NetworkShare> merge_network_shares(
    std::vector<NetworkShare> mapped, std::vector<std::string> const& computers)
{
    for (auto const& name : computers)
        mapped.push_back({ name, "\\\\" + name });
    std::vector<NetworkShare> kept;
    std::unordered_set<std::string> seen;
    for (auto& share : mapped) {
        if (seen.insert(unicode_lower(share.path)).second)
            kept.push_back(std::move(share));
    }
    std::stable_sort(kept.begin(), kept.end(), cmp_network_shares);
    return kept;
}

Json network_shares_json(std::vector<NetworkShare> const& shares)
{
    Json out = Json::array();
    for (auto const& share : shares) {
        Json one = Json::object();
        one["name"] = share.name;
        one["path"] = share.path;
        out.push_back(std::move(one));
    }
    return out;
}

// Only a failure to find the home folder is returned as an error; the timing line is written in
// both cases.
Result<Json> shell_places_worker(NavigatorHost const& host)
{
    Stopwatch clock;
    auto folders = resolve_user_folders(host);
    if (!folders) {
        perf_log("QFD_PERF navigator_shell_places ERR " + clock.text() + " err=" + folders.error().message);
        return folders.error();
    }
    Json libraries = Json::array();
    // The table holds pointers into `folders`, which must stay alive and unmoved until the loop is
    // done.
    std::pair<char const*, std::optional<std::string> const*> const libs[]
        = { { "documents", &folders->documents }, { "music", &folders->music },
              { "pictures", &folders->pictures }, { "videos", &folders->videos } };
    for (auto const& [id, path] : libs) {
        // A missing library is left out of the array, whereas "onedrive" below is written even
        // when there is none.
        if (*path) {
            Json lib = Json::object();
            lib["id"] = id;
            lib["path"] = **path;
            libraries.push_back(std::move(lib));
        }
    }
    auto network = list_net_use_shares();
    Json out = Json::object();
    out["onedrive"] = ipc::optional_json(folders->onedrive);
    out["libraries"] = libraries;
    out["network"] = network_shares_json(network);
    auto lib_count = libraries.size();
    auto net_count = network.size();
    // The timing line's figures use the order "libs=", "net=" and then the time.
    perf_log("QFD_PERF navigator_shell_places libs=" + std::to_string(lib_count)
        + " net=" + std::to_string(net_count) + " " + clock.text());
    return out;
}

} // namespace qf::navigator
