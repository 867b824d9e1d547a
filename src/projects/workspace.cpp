/*
 * Keeps workspaces on disk: each is a folder directly under the projects root, named by its slug,
 * with project.json, CONTEXT.md, tasks.json and a members folder of symbolic links to the user's
 * directories. Slugs and member names are validated before they are joined to a path, and the
 * folder name outranks the slug stored in project.json. New workspaces are built under a working
 * name that opening and scanning refuse, then renamed into place. The functions take no lock
 * themselves; they rely on renames and link creation that fail on an existing name.
 */
#include "projects/workspace.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/ordering.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "common/working_names.h"
#include "ipc/answers.h"
#include "platform/platform_adapter.h"
#include "platform/recycle_bin.h"
#include "work_groups/paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>

namespace fs = std::filesystem;

namespace qf::projects {

namespace {

std::string normalize_path(platform::PathRules const& rules, std::string_view path)
{
    return work_groups::normalize_path(rules, path);
}

std::string sys_text(std::error_code ec) { return os_error_text(ec.value()); }

// One entry per Unicode scalar value: its bytes and its code point.
struct Char {
    std::string bytes;
    char32_t code;
};

// Splits UTF-8 so that lengths count characters and a cut never falls inside one. The lead byte
// gives the length: for C3 A9 it is 2, the mask 0x7F >> 2 is 0x1F, so C3 gives 3, and (3 << 6) |
// 0x29 is E9, the code point of é.
std::vector<Char> split_chars(std::string_view text)
{
    std::vector<Char> out;
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80      ? 1
            : (c & 0xE0) == 0xC0 ? 2
            : (c & 0xF0) == 0xE0 ? 3
            : (c & 0xF8) == 0xF0 ? 4
                                 : 1;
        // A sequence cut off by the end of the text is taken byte by byte, which keeps the reads
        // below within the text.
        if (i + n > text.size())
            n = 1;
        char32_t code = n == 1 ? c : (c & (0x7F >> n));
        for (size_t k = 1; k < n; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back({ std::string(text.substr(i, n)), code });
        i += n;
    }
    return out;
}

// Counts characters and not bytes; a count beyond the end gives the whole text.
std::string join_chars(std::vector<Char> const& chars, size_t count)
{
    std::string out;
    for (size_t i = 0; i < std::min(count, chars.size()); ++i)
        out += chars[i].bytes;
    return out;
}

// Refuses the characters Windows forbids in file names as well as control characters, including
// 0x7F to 0x9F, so a slug can serve as a folder name on either kind of system.
bool is_forbidden_slug_char(char32_t c)
{
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

// Windows drops these at the end of a name, so two different slugs could otherwise mean the same
// folder there.
void drop_trailing_spaces_and_dots(std::string& text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
}

// False for a link whose target is gone, since the target is what is examined.
// create_member_junction catches that case when the link is made.
bool exists_following_links(fs::path const& path)
{
    std::error_code ec;
    auto status = fs::status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

bool is_directory_following_links(fs::path const& path)
{
    std::error_code ec;
    auto status = fs::status(path, ec);
    return !ec && status.type() == fs::file_type::directory;
}

// Something of that name is there (a link counts, whether or not it leads anywhere).
bool taken(fs::path const& path)
{
    std::error_code ec;
    // An error other than absence counts as taken, so a name that couldn't be examined isn't
    // chosen.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found
        || (ec && ec != std::errc::no_such_file_or_directory);
}

std::string derive_slug_base(std::string_view display_name)
{
    std::string result;
    for (auto const& ch : split_chars(display_name)) {
        if (is_forbidden_slug_char(ch.code)) {
            // An underscore is added only after some other character, which is what drops leading
            // ones and joins runs.
            if (!result.empty() && result.back() != '_')
                result += '_';
        } else {
            result += ch.bytes;
        }
    }
    drop_trailing_spaces_and_dots(result);
    if (result.empty() || result == "." || result == "..")
        result = "project";
    auto chars = split_chars(result);
    // The cut can expose a space or dot at the new end, so the trimming and the fallback have to
    // be repeated.
    if (chars.size() > 64) {
        result = join_chars(chars, 64);
        drop_trailing_spaces_and_dots(result);
        if (result.empty() || result == "." || result == "..")
            result = "project";
    }
    // "CON" becomes "CON_", which no longer matches the device name.
    if (is_reserved_device_name(result))
        result += '_';
    return result;
}

// Attempt 0 gives the base itself, later ones add a number. The base is cut to make room: "-7"
// leaves 62 characters and "-123" leaves 60, so the whole stays within 64.
std::string slug_candidate(std::string const& base, unsigned attempt)
{
    if (attempt == 0)
        return base;
    auto suffix = "-" + std::to_string(attempt);
    auto cut = join_chars(split_chars(base), 64 - suffix.size());
    // Trimmed before the suffix is added, so a cut after a space or dot doesn't leave it in front
    // of the hyphen.
    drop_trailing_spaces_and_dots(cut);
    if (cut.empty() || is_reserved_device_name(cut))
        cut = "project";
    return cut + suffix;
}

Workspace make_workspace(platform::PathRules const& rules, WorkspaceProjectMeta meta, fs::path const& folder)
{
    return Workspace { std::move(meta), normalize_os_path(rules, folder) };
}

} // namespace

// A clock set before 1970 gives 0, as a negative count would turn into a huge number when made
// unsigned.
std::uint64_t now_unix_millis()
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string normalize_os_path(platform::PathRules const& rules, fs::path const& path)
{
    return normalize_path(rules, path.string());
}

// Windows reserves these names with any extension and in any letter case, so only the part before
// the first dot is compared: "COM1.log" is reserved, while "com0" and "com10" are not.
bool is_reserved_device_name(std::string_view text)
{
    auto stem = ascii_lower(text.substr(0, text.find('.')));
    static constexpr std::string_view plain[] = { "con", "prn", "aux", "nul" };
    for (auto name : plain)
        if (stem == name)
            return true;
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1'
        && stem[3] <= '9')
        return true;
    return false;
}

// Returns the trimmed slug, and callers must use that value and not their input. Since separators,
// "." and ".." are refused, joining the result to the projects root names a direct child of it.
Result<std::string> validate_workspace_slug(std::string_view text)
{
    auto slug = std::string(trim_unicode_space(text));
    if (slug.empty())
        return Error { "PROJECT_SLUG_EMPTY" };
    if (slug == "." || slug == "..")
        return Error { "PROJECT_SLUG_INVALID" };
    auto chars = split_chars(slug);
    // Counts characters, so 64 letters é pass although they take 128 bytes.
    if (chars.size() > 64)
        return Error { "PROJECT_SLUG_TOO_LONG" };
    for (auto const& ch : chars)
        if (is_forbidden_slug_char(ch.code))
            return Error { "PROJECT_SLUG_INVALID" };
    if (slug.back() == ' ' || slug.back() == '.')
        return Error { "PROJECT_SLUG_INVALID" };
    if (is_reserved_device_name(slug))
        return Error { "PROJECT_SLUG_INVALID" };
    return slug;
}

// Creates the folder if need be and returns its absolute, normalized path. A relative path is
// resolved against the current directory.
Result<std::string> resolve_projects_root(platform::PathRules const& rules, std::string const& candidate)
{
    fs::path path(candidate);
    std::error_code ec;
    fs::create_directories(path, ec);
    // An error is overlooked when a directory is there all the same, for instance one reached
    // through a link.
    if (ec && !is_directory_following_links(path))
        return Error { "Failed to create Projects Root: " + sys_text(ec) };
    if (!path.is_absolute()) {
        auto cwd = fs::current_path(ec);
        if (ec)
            return Error { "Failed to resolve Projects Root: " + sys_text(ec) };
        path = cwd / path;
    }
    return normalize_os_path(rules, path);
}

// The form stored in project.json and also sent in answers. The keys must match those
// read_project_json asks for.
Json project_meta_json(WorkspaceProjectMeta const& meta)
{
    Json out = Json::object();
    out["schemaVersion"] = meta.schema_version;
    out["slug"] = meta.slug;
    out["displayName"] = meta.display_name;
    out["description"] = meta.description;
    // Left out when unbound, which the reader accepts as an optional field.
    if (meta.bound_work_group_id)
        out["boundWorkGroupId"] = *meta.bound_work_group_id;
    out["createdAt"] = meta.created_at;
    out["updatedAt"] = meta.updated_at;
    return out;
}

Json workspace_json(Workspace const& workspace)
{
    Json out = Json::object();
    out["project"] = project_meta_json(workspace.project);
    out["path"] = workspace.path;
    return out;
}

Json member_json(WorkspaceMember const& member)
{
    Json out = Json::object();
    out["name"] = member.name;
    out["junctionPath"] = member.junction_path;
    out["targetPath"] = member.target_path;
    out["openPath"] = member.open_path;
    return out;
}

Json members_json(std::vector<WorkspaceMember> const& members)
{
    return ipc::list_json(members, member_json);
}

// Replaces the whole document, so the caller must pass complete metadata, not just the changed
// values.
Result<void> write_project_json(fs::path const& folder, WorkspaceProjectMeta const& meta)
{
    auto text = dump_pretty(project_meta_json(meta)) + "\n";
    if (auto written = replace_file(folder / "project.json", text, {}); !written)
        return Error { "Failed to write project.json: " + written.error().message };
    return {};
}

// Fills a new folder. It resets the context and the tasks to empty, so it must not be used on a
// workspace that has content.
Result<void> write_workspace_files(fs::path const& folder, WorkspaceProjectMeta const& meta)
{
    QF_TRY_VOID(write_project_json(folder, meta));
    if (auto written = replace_file(folder / "CONTEXT.md", "", {}); !written)
        return Error { "Failed to write CONTEXT.md: " + written.error().message };
    std::error_code ec;
    fs::create_directories(folder / "members", ec);
    if (ec)
        return Error { "Failed to create members/: " + sys_text(ec) };
    Json tasks = Json::object();
    tasks["tasks"] = Json::array();
    tasks["version"] = 1;
    if (auto written = replace_file(folder / "tasks.json", dump_pretty(tasks) + "\n", {}); !written)
        return Error { "Failed to write tasks.json: " + written.error().message };
    return {};
}

// Makes a workspace and returns it with the slug it received. A given slug is the only candidate,
// and if it is in use the call fails; otherwise up to 200 names derived from the display name are
// tried. With folders Demo and Demo-1 present, the name Demo ends up as Demo-2.
Result<Workspace> create_workspace(platform::PathRules const& rules, std::string const& projects_root,
    std::string_view display_name, std::optional<std::string> const& description,
    std::optional<std::string> const& slug, std::optional<std::string> const& bound_work_group_id)
{
    auto name = std::string(trim_unicode_space(display_name));
    if (name.empty())
        return Error { "PROJECT_DISPLAY_NAME_EMPTY" };
    // Called for its effect of creating the root; the path it returns isn't used.
    QF_TRY(resolve_projects_root(rules, projects_root));
    fs::path root(projects_root);
    WorkspaceProjectMeta meta;
    meta.display_name = name;
    meta.description = description ? std::string(trim_unicode_space(*description)) : std::string();
    meta.bound_work_group_id = bound_work_group_id;
    meta.created_at = meta.updated_at = now_unix_millis();
    std::vector<std::string> candidates;
    if (slug && !trim_unicode_space(*slug).empty()) {
        candidates.push_back(QF_TRY(validate_workspace_slug(*slug)));
        // Checked early so that an occupied slug is reported before a working folder is made.
        if (taken(root / candidates.front()))
            return Error { "PROJECT_WORKSPACE_EXISTS" };
    } else {
        auto base = QF_TRY(validate_workspace_slug(derive_slug_base(name)));
        for (unsigned attempt = 0; attempt < 200; ++attempt)
            candidates.push_back(QF_TRY(validate_workspace_slug(slug_candidate(base, attempt))));
    }
    // The workspace is made whole under a working name and renamed into place: a kill leaves either no
    // workspace or a complete one, and never a folder that holds a slug. The rename claims the slug, so two
    // creations never share one.
    auto working = owned_working_path(root, "workspace");
    // Must run on each failure after the working folder exists, or the folder would stay in the
    // root.
    auto discard = [&] {
        std::error_code ignored;
        fs::remove_all(working, ignored);
    };
    std::error_code ec;
    if (!fs::create_directory(working, ec))
        return Error { "Failed to create Workspace directory: " + sys_text(ec) };
    bool files_written = false;
    for (auto const& candidate : candidates) {
        if (taken(root / candidate))
            continue;
        meta.slug = candidate;
        // The first candidate needs all the files. If its rename loses to another folder, the
        // working folder is still complete, and only the slug in project.json has to change for
        // the next one.
        auto written
            = files_written ? write_project_json(working, meta) : write_workspace_files(working, meta);
        if (!written) {
            discard();
            return written.error();
        }
        files_written = true;
        // The name may be taken after the check above. The rename then fails without replacing
        // anything, and the loop goes on to the next candidate; other errors end the call.
        int failed = rename_no_replace(working, root / candidate);
        if (failed == 0)
            return make_workspace(rules, std::move(meta), root / candidate);
        if (failed != EEXIST && failed != ENOTEMPTY) {
            discard();
            return Error { "Failed to create Workspace directory: " + os_error_text(failed) };
        }
    }
    // Reached when each candidate was in use.
    discard();
    return Error { "PROJECT_WORKSPACE_EXISTS" };
}

// Distinguishes a folder without a regular project.json, which is no workspace, from one whose
// document can't be read or parsed, which gets its own message.
Result<WorkspaceProjectMeta> read_project_json(fs::path const& folder)
{
    auto path = folder / "project.json";
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || status.type() != fs::file_type::regular)
        return Error { "PROJECT_WORKSPACE_NOT_FOUND" };
    auto text = read_file_if_exists(path, "");
    if (!text)
        return Error { "Failed to read project.json: " + text.error().message };
    // The file can vanish between the status check and the read; that counts as no workspace too.
    if (!*text)
        return Error { "PROJECT_WORKSPACE_NOT_FOUND" };
    // Parsing sits in a lambda so that an error in any field leaves through one place, where the
    // common prefix is added.
    auto parse = [&]() -> Result<WorkspaceProjectMeta> {
        using namespace json_record;
        auto value = QF_TRY(read_json_value(**text, { .messages = JsonMessages::Library }));
        // The record has seven fields, and the numbers 0 to 6 below follow the order in which
        // project_meta_json writes them. A new field has to be added in both places.
        auto record = QF_TRY(RecordView::open(value, "struct WorkspaceProjectMeta", 7));
        WorkspaceProjectMeta meta;
        meta.schema_version = QF_TRY(record.field(0, "schemaVersion", read_u32));
        meta.slug = QF_TRY(record.field(1, "slug", read_string));
        meta.display_name = QF_TRY(record.field(2, "displayName", read_string));
        meta.description = QF_TRY(record.field(3, "description", read_string));
        if (auto const* bound = record.optional(4, "boundWorkGroupId"))
            meta.bound_work_group_id = QF_TRY(read_string(*bound));
        meta.created_at = QF_TRY(record.field(5, "createdAt", read_u64));
        meta.updated_at = QF_TRY(record.field(6, "updatedAt", read_u64));
        return meta;
    };
    auto meta = parse();
    if (!meta)
        return Error { "Failed to parse project.json: " + meta.error().message };
    return meta;
}

// Validates the slug before it touches the disk, then requires a folder with a readable
// project.json.
Result<Workspace> open_workspace(
    platform::PathRules const& rules, std::string const& projects_root, std::string_view slug)
{
    auto valid = QF_TRY(validate_workspace_slug(slug));
    auto folder = fs::path(projects_root) / valid;
    // Working folders can already hold a valid project.json, so their prefix has to be refused by
    // name.
    if (!is_directory_following_links(folder) || valid.starts_with(STAGING_PREFIX))
        return Error { "PROJECT_WORKSPACE_NOT_FOUND" };
    auto meta = QF_TRY(read_project_json(folder));
    // The folder name wins over the stored slug, which differs after a rename that stopped before
    // project.json was rewritten.
    meta.slug = valid;
    return make_workspace(rules, std::move(meta), folder);
}

// Lists the workspaces sorted by name. It creates a missing root, so a first run gives an empty
// list. Entries that aren't workspaces, or whose project.json is damaged, are skipped, so one bad
// folder doesn't hide the others.
Result<std::vector<Workspace>> scan_projects_root(
    platform::PathRules const& rules, std::string const& projects_root)
{
    QF_TRY(resolve_projects_root(rules, projects_root));
    fs::path root(projects_root);
    std::vector<Workspace> out;
    if (!is_directory_following_links(root))
        return out;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec)
        return Error { "Failed to scan Projects Root: " + sys_text(ec) };
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return Error { "Failed to read Projects Root entry: " + sys_text(ec) };
        auto const& path = it->path();
        auto name = path.filename().string();
        if (!is_directory_following_links(path) || !is_valid_utf8(name))
            continue;
        auto slug = validate_workspace_slug(name);
        if (!slug || name.starts_with(STAGING_PREFIX))
            continue; // a working name is no workspace (yet)
        auto meta = read_project_json(path);
        if (!meta)
            continue;
        meta->slug = *slug;
        out.push_back(make_workspace(rules, std::move(meta).value(), root / name));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops before its
    // own check; the error is caught here.
    if (ec)
        return Error { "Failed to read Projects Root entry: " + sys_text(ec) };
    // Display names are compared without regard to ASCII case. Names equal in that sense fall back
    // to the slug, so the order doesn't depend on how the system lists the folder.
    std::stable_sort(out.begin(), out.end(), [](Workspace const& a, Workspace const& b) {
        if (cmp_ignore_ascii_case(a.project.display_name, b.project.display_name))
            return true;
        if (cmp_ignore_ascii_case(b.project.display_name, a.project.display_name))
            return false;
        return a.project.slug < b.project.slug;
    });
    return out;
}

// Keeps a member name to a single path component, so that joining it to members/ names an entry
// directly inside.
Result<std::string> validate_member_name(std::string_view text)
{
    auto name = std::string(trim_unicode_space(text));
    // NUL would cut the name short at the system call, so it is refused with the separators.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\*:?\"<>|") != std::string::npos
        || name.find('\0') != std::string::npos)
        return Error { "PROJECT_MEMBER_NAME_INVALID" };
    return name;
}

Result<std::string> make_absolute_path(std::string_view path)
{
    fs::path p { std::string(path) };
    if (p.is_absolute())
        return std::string(path);
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    if (ec)
        return Error { "Failed to resolve path: " + sys_text(ec) };
    return (cwd / p).string();
}

// Follows one link only and returns other paths unchanged, including those that can't be examined.
// The target of the link needn't exist.
Result<std::string> follow_link_path(std::string_view path)
{
    fs::path p { std::string(path) };
    std::error_code ec;
    auto status = fs::symlink_status(p, ec);
    if (ec || status.type() != fs::file_type::symlink)
        return std::string(path);
    auto target = fs::read_symlink(p, ec);
    if (ec)
        return Error { "Failed to read reparse target: " + sys_text(ec) };
    // A relative target counts from the folder that holds the link, not from the current
    // directory: /w/members/a pointing to ../x means /w/members/../x.
    if (target.is_relative())
        target = (p.has_parent_path() ? p.parent_path() : fs::path(".")) / target;
    return make_absolute_path(target.string());
}

// Turns the Windows long-path form into the ordinary one: \\?\C:\x becomes C:\x, and
// \\?\UNC\srv\share becomes \\srv\share. The UNC form is tested first because it also begins with
// the shorter prefix.
std::string strip_verbatim_prefix(platform::PathRules const& rules, std::string_view text)
{
    auto t = std::string(trim_unicode_space(text));
    if (t.starts_with("\\\\?\\UNC\\"))
        t = "\\\\" + t.substr(8);
    else if (t.starts_with("\\\\?\\"))
        t = t.substr(4);
    return normalize_path(rules, t);
}

// Makes the link for a member. The target is resolved to its canonical path where possible; if
// that fails, the normalized text given by the caller is used.
Result<void> create_member_junction(
    platform::PathRules const& rules, fs::path const& link, std::string_view target)
{
    if (exists_following_links(link))
        return Error { "PROJECT_MEMBER_EXISTS" };
    std::error_code ec;
    auto canonical = fs::canonical(fs::path(std::string(target)), ec);
    auto target_text = strip_verbatim_prefix(
        rules, ec ? normalize_path(rules, target) : normalize_os_path(rules, canonical));
    ec.clear();
    fs::create_directory_symlink(fs::path(target_text), link, ec);
    // Catches a link with a vanished target, which the first check doesn't see, and an entry made
    // since that check. Both get the error code that lets add_workspace_member try another name.
    if (ec == std::errc::file_exists)
        return Error { "PROJECT_MEMBER_EXISTS" };
    if (ec)
        return Error { "Failed to create junction: " + sys_text(ec) };
    return {};
}

// The target must be an existing directory. A given link name is used as it is or fails when
// taken; without one, the target's last path part is used and numbered if needed, so a second
// folder called src becomes src-1.
Result<WorkspaceMember> add_workspace_member(platform::PathRules const& rules, fs::path const& workspace,
    std::string_view target, std::optional<std::string> const& link_name)
{
    auto trimmed = std::string(trim_unicode_space(target));
    if (trimmed.empty() || trimmed.find('\0') != std::string::npos)
        return Error { "PROJECT_MEMBER_TARGET_INVALID" };
    auto absolute = QF_TRY(make_absolute_path(trimmed));
    if (!is_directory_following_links(fs::path(absolute)))
        return Error { "PROJECT_MEMBER_TARGET_INVALID" };
    auto members = workspace / "members";
    std::error_code ec;
    // The members folder is made again if it was deleted, so adding doesn't depend on it being
    // there.
    fs::create_directories(members, ec);
    if (ec)
        return Error { "Failed to ensure members/: " + sys_text(ec) };
    std::string chosen;
    if (link_name && !trim_unicode_space(*link_name).empty()) {
        chosen = QF_TRY(validate_member_name(*link_name));
        if (exists_following_links(members / chosen))
            return Error { "PROJECT_MEMBER_EXISTS" };
        QF_TRY_VOID(create_member_junction(rules, members / chosen, absolute));
    } else {
        auto derived = work_groups::path_last_component(normalize_path(rules, absolute));
        // A path without a last component offers nothing to name the link after.
        if (derived.empty())
            return Error { "PROJECT_MEMBER_NAME_INVALID" };
        auto base = QF_TRY(validate_member_name(derived));
        bool made = false;
        for (unsigned attempt = 0; attempt < 200 && !made; ++attempt) {
            // A folder of the longest name still gets a link: its name is shortened to take the number.
            auto candidate = attempt == 0 ? base : fit_name(base, "-" + std::to_string(attempt));
            if (exists_following_links(members / candidate))
                continue;
            // The link itself claims the name; a racing addition that got there first is skipped over.
            auto created = create_member_junction(rules, members / candidate, absolute);
            if (created) {
                chosen = candidate;
                made = true;
            } else if (created.error().message != "PROJECT_MEMBER_EXISTS") {
                // Only a name in use is worth another attempt; other failures would likely come
                // back for each number.
                return std::move(created).error();
            }
        }
        if (!made)
            return Error { "PROJECT_MEMBER_EXISTS" };
    }
    WorkspaceMember member;
    member.name = chosen;
    member.junction_path = normalize_os_path(rules, members / chosen);
    member.target_path = strip_verbatim_prefix(rules, normalize_path(rules, absolute));
    member.open_path = member.target_path;
    return member;
}

// Reads the members from the links themselves, with no separate list to keep in step. Links whose
// target is gone are still listed, and a missing members folder means no members.
Result<std::vector<WorkspaceMember>> list_workspace_members(
    platform::PathRules const& rules, fs::path const& workspace)
{
    auto members = workspace / "members";
    std::vector<WorkspaceMember> out;
    if (!is_directory_following_links(members))
        return out;
    std::error_code ec;
    fs::directory_iterator it(members, ec);
    if (ec)
        return Error { "Failed to read members/: " + sys_text(ec) };
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return Error { "Failed to read members/ entry: " + sys_text(ec) };
        auto const& path = it->path();
        auto raw = path.filename().string();
        if (!is_valid_utf8(raw))
            continue;
        auto name = validate_member_name(raw);
        if (!name)
            continue;
        auto target = follow_link_path(path.string());
        if (!target)
            continue;
        std::error_code link_ec;
        // A plain file or folder gets this far because follow_link_path returns its own path; only
        // real links count as members.
        if (fs::symlink_status(path, link_ec).type() != fs::file_type::symlink || link_ec)
            continue;
        WorkspaceMember member;
        member.name = *name;
        member.junction_path = normalize_os_path(rules, path);
        member.target_path = strip_verbatim_prefix(rules, normalize_path(rules, *target));
        member.open_path = member.target_path;
        out.push_back(std::move(member));
    }
    // As in the scan of the root, a failed increment ends the loop and leaves its error to be
    // reported here.
    if (ec)
        return Error { "Failed to read members/ entry: " + sys_text(ec) };
    std::stable_sort(out.begin(), out.end(),
        cmp_name_ignore_ascii_case([](WorkspaceMember const& m) -> std::string_view { return m.name; }));
    return out;
}

// The removal doesn't follow the link, so the target folder keeps its contents. A plain file under
// that name is refused as not a directory.
Result<void> remove_workspace_member(fs::path const& workspace, std::string_view name)
{
    auto valid = QF_TRY(validate_member_name(name));
    auto path = workspace / "members" / valid;
    if (!exists_following_links(path))
        return Error { "PROJECT_MEMBER_NOT_FOUND" };
    std::error_code ec;
    auto type = fs::symlink_status(path, ec).type();
    if (!ec) {
        if (type == fs::file_type::symlink || type == fs::file_type::directory)
            fs::remove(path, ec); // unlink for a link, rmdir (empty only) for a folder
        else
            ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec)
        return Error { "Failed to remove member junction: " + sys_text(ec) };
    return {};
}

// Returns the context text and creates an empty CONTEXT.md when there is none, so a workspace
// lacking the file reads as empty and not as an error.
Result<std::string> read_workspace_context(fs::path const& workspace)
{
    auto path = workspace / "CONTEXT.md";
    // What a killed write of the context document left goes when the workspace is first opened.
    remove_stale_temps(workspace);
    auto text = read_file_if_exists(path, "");
    if (!text)
        return Error { "Failed to read CONTEXT.md: " + text.error().message };
    if (!*text) {
        // Append mode creates the file without truncating one that appeared meanwhile.
        std::ofstream create(path, std::ios::app | std::ios::binary);
        if (!create)
            return Error { "Failed to create CONTEXT.md: " + os_error_text(errno) };
        return std::string();
    }
    // The text is passed on as a string that callers may put into JSON, which has to be valid
    // UTF-8.
    if (!is_valid_utf8(**text))
        return Error { "Failed to read CONTEXT.md: stream did not contain valid UTF-8" };
    return std::move(**text);
}

// Replaces the whole text; nothing is appended or merged.
Result<void> write_workspace_context(fs::path const& workspace, std::string_view text)
{
    if (auto written = replace_file(workspace / "CONTEXT.md", text, {}); !written)
        return Error { "Failed to write CONTEXT.md: " + written.error().message };
    return {};
}

// A missing trash is an error and never leads to permanent deletion, and workspace_delete then
// stops before it changes the index.
Result<void> trash_workspace_folder(platform::RecycleBinAdapter* trash, fs::path const& workspace)
{
    // The trash moves the folder whole by rename: member links inside stay links and their targets are
    // never entered, and a workspace that is itself a link goes as the link.
    if (!trash)
        return Error {
            "Failed to move Workspace directory to the trash: File trash is unavailable on this host"
        };
    auto const path = workspace.string();
    if (auto moved = trash->delete_item(path, path); !moved)
        return Error { "Failed to move Workspace directory to the trash: " + moved.error().message };
    return {};
}

} // namespace qf::projects
