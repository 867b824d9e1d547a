/*
 * Drives the rclone program as a child process and turns its output into listings, entries,
 * download specs and downloaded files. resolve_rclone_exe finds the program, RcloneProcessRunner
 * runs it under a deadline with bounded capture, and RcloneProvider reaches rclone through its
 * runner alone. Locations travel percent-encoded: rclone_child_uri builds them from raw names, and
 * rclone_target decodes them into the "remote:path" form that rclone takes. A download goes
 * through resolve, a check that the item is a file, a temporary file and at last a hard link under
 * the final name.
 */
#include "providers/rclone.h"

#include "common/app_paths.h"
#include "common/environment.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/process.h"
#include "common/text.h"
#include "providers/lsjson.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::providers {

namespace {

namespace fs = std::filesystem;

constexpr char const* INSTALL_HINT = " Windows：从 https://rclone.org/downloads/ 安装，或 `winget install "
                                     "Rclone.Rclone`，也可设置 ZOLT_RCLONE_EXE 指向 rclone.exe。";
// Bytes kept of each captured stream; what comes after them is read and dropped.
constexpr std::size_t MAX_CAPTURE = 128ULL * 1024 * 1024;
constexpr int GATHER_MS = 2;

std::string configured_not_found(std::string const& configured)
{
    return "未找到 rclone（已配置：" + configured + "）。请确认路径有效，或安装后加入 PATH。" + INSTALL_HINT;
}

std::string trimmed_stderr(RcloneOutput const& output, char const* fallback)
{
    auto text = trim(output.stderr_text);
    return text.empty() ? std::string(fallback) : text;
}

Json virtual_extra()
{
    Json extra = Json::object();
    extra["virtual"] = true;
    return extra;
}

// Serves for entries that rclone gave no row for: the remotes at the root, and items that stat
// does not find in their parent's listing.
ProviderEntry virtual_folder(std::string name, std::string uri)
{
    ProviderEntry entry;
    entry.name = std::move(name);
    entry.uri = std::move(uri);
    entry.is_dir = true;
    entry.is_file = false;
    entry.extra = virtual_extra();
    return entry;
}

// The common network bounds of every rclone call inside a remote.
std::vector<std::string> with_network_bounds(std::vector<std::string> head, std::string const& target)
{
    // These limits are shorter than the 20 s and 200 s that the callers give the runner, so rclone
    // has a chance to fail by itself and explain why on stderr before it is killed. A value of 1
    // for the retry options means a single attempt.
    for (char const* arg :
        { "--contimeout", "8s", "--timeout", "15s", "--retries", "1", "--low-level-retries", "1" })
        head.emplace_back(arg);
    head.push_back(target);
    return head;
}

} // namespace

EnvLookup process_env()
{
    return [](std::string const& name) { return environment_text(name, EnvRule::Utf8); };
}

// ZOLT_RCLONE_EXE wins over RCLONE_EXE, which is read only when the first is not set at all. A
// configured value that cannot be found is an error, with no fallback to another rclone; a value
// of nothing but white space counts as not configured and leads to the search by the usual names.
Result<fs::path> resolve_rclone_exe(EnvLookup const& env)
{
    std::optional<std::string> configured = env("ZOLT_RCLONE_EXE");
    if (!configured)
        configured = env("RCLONE_EXE");
    if (configured) {
        std::string value(trim_unicode_space(*configured));
        if (!value.empty()) {
            std::error_code ec;
            if (fs::is_regular_file(value, ec))
                return fs::path(value);
            // A bare name such as "rclone-beta" may be searched for as a program; a value with a
            // slash is a path and had to exist as given.
            if (value.find('/') == std::string::npos) {
                if (auto found = process::find_program(value))
                    return *found;
            }
            return Error { configured_not_found(value) };
        }
    }
    for (char const* name : { "rclone.exe", "rclone" }) {
        if (auto found = process::find_program(name))
            return *found;
    }
    return Error { std::string("未检测到 rclone。云盘 / SFTP / WebDAV 等需先安装 rclone。") + INSTALL_HINT };
}

// A failed lookup does not fail the construction: its message is kept, and each run() returns it.
RcloneProcessRunner::RcloneProcessRunner(Result<fs::path> exe)
{
    if (exe)
        m_exe = *exe;
    else
        m_lookup_error = exe.error().message;
}

// Starts rclone, pumps both pipes until it ends or the deadline passes, and reaps it. An rclone
// that ran but failed is still a success here, so callers must check exit_code themselves.
Result<RcloneOutput> RcloneProcessRunner::run(RcloneRun const& request) const
{
    if (!m_exe)
        return Error { m_lookup_error };
    process::SpawnOptions options;
    options.argv.push_back(m_exe->string());
    options.argv.insert(options.argv.end(), request.args.begin(), request.args.end());
    // Nobody can answer a prompt here: with this setting rclone fails on an encrypted
    // configuration instead of asking for its password, and stdin is the null device.
    options.env_set.emplace_back("RCLONE_ASK_PASSWORD", "false");
    options.in = process::Stdio::Null;
    options.out = process::Stdio::Pipe;
    options.err = process::Stdio::Pipe;
    auto spawned = process::Child::spawn(options);
    if (!spawned) {
        auto const& message = spawned.error().message;
        // The cause is known only from the message text, so this match depends on the "(os error
        // N)" wording that spawn errors carry. A change of that wording would send a vanished
        // program to the general message below.
        if (message.find("(os error " + std::to_string(ENOENT) + ")") != std::string::npos)
            return Error { configured_not_found(m_exe->string()) };
        // Drops the lead-in up to the first ": ", so "a: b: c" is shown as "b: c".
        auto colon = message.find(": ");
        return Error { "无法启动 rclone："
            + (colon == std::string::npos ? message : message.substr(colon + 2)) };
    }
    auto child = std::move(spawned).value();
    if (!child.stdout_pipe().valid())
        return Error { "rclone stdout pipe missing" };
    if (!child.stderr_pipe().valid())
        return Error { "rclone stderr pipe missing" };

    // A zero or negative timeout would kill rclone at once, so one second is the least.
    auto const timeout = std::max(request.timeout, std::chrono::seconds(1));
    std::string out, err;
    // Room for a large listing up front: only the part written is ever touched, and the text is not
    // copied over and over while it grows.
    if (!request.stdout_sink)
        out.reserve(4U << 20);
    // Past the cap the callback still returns true: the pipe goes on being drained, so rclone can
    // run to its end rather than block on a full pipe. The strings are captured by reference and
    // must outlive the pump.
    auto capture = [](std::string& sink) {
        return [&sink](std::string_view piece) {
            if (sink.size() < MAX_CAPTURE)
                sink.append(piece.substr(0, MAX_CAPTURE - sink.size()));
            return true;
        };
    };
    process::PumpPolicy policy;
    policy.deadline = std::chrono::steady_clock::now() + timeout;
    // The wait bounds both the notice of the end and the overshoot of the deadline.
    policy.exit_check = std::chrono::milliseconds(25);
    policy.exited_grace = OUTPUT_GRACE;
    // rclone writes a listing a line at a time: reading each line as it comes would wake this thread, and
    // rclone with it, thousands of times.
    policy.gather = std::chrono::milliseconds(GATHER_MS);
    // A caller's sink gets the pieces directly, so MAX_CAPTURE does not limit it and stdout_text
    // stays empty.
    policy.on_out = request.stdout_sink ? request.stdout_sink : capture(out);
    policy.on_err = capture(err);
    // The whole process tree is killed before the wait, since waiting on a live rclone could
    // block; the wait then reaps the child so that no zombie is left.
    auto fail_kill = [&](std::string message) -> Result<RcloneOutput> {
        child.kill_tree();
        (void)child.wait();
        return Error { std::move(message) };
    };
    auto end = process::pump(child, policy);
    if (!end)
        return fail_kill("Failed to wait for rclone: " + end.error().message);
    if (*end == process::PumpEnd::TimedOut)
        return fail_kill("rclone timed out after " + std::to_string(timeout.count())
            + "s (remote may be unreachable or waiting for credentials)");
    // The captures above never ask to stop, but the sink in download does after a failed write. It
    // keeps the cause in write_error, which download reports in place of this text.
    if (*end == process::PumpEnd::Stopped)
        return fail_kill("rclone output could not be stored");
    auto status = child.wait();
    if (!status)
        return Error { "Failed to wait for rclone: " + status.error().message };
    RcloneOutput output;
    // A listing is megabytes of text, almost always valid: kept as it is rather than copied.
    output.stdout_text = is_valid_utf8(out) ? std::move(out) : to_valid_utf8(out);
    output.stderr_text = to_valid_utf8(err);
    // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL (9) gives 137. It is
    // never 0, so the callers' exit code checks catch it too.
    output.exit_code = status->exited ? status->code : 128 + status->signal;
    return output;
}

// Takes one name per line without its closing colons: "drive:\n\nsftp:" gives "drive" and "sftp".
// Blank lines are skipped, and the last line needs no line end.
std::vector<std::string> parse_remote_names(std::string_view output)
{
    std::vector<std::string> names;
    while (!output.empty()) {
        auto nl = output.find('\n');
        auto line = trim(output.substr(0, nl));
        while (!line.empty() && line.back() == ':')
            line.pop_back();
        if (!line.empty())
            names.push_back(std::move(line));
        if (nl == std::string_view::npos)
            break;
        output.remove_prefix(nl + 1);
    }
    return names;
}

// Escapes "%", "?" and white space at the end of the name; spaces elsewhere stay. "a b%? " becomes
// "a b%25%3F%20". LsjsonRows::add_row in lsjson.cpp skips this function for names it judges to
// need no escapes, so a further escaped byte here has to be added to its test as well.
std::string rclone_uri_name(std::string_view name)
{
    auto kept = trim_unicode_space(name);
    // The offset in name just past its last kept byte, leading white space included. A name of
    // white space alone gives 0, so all of it is escaped.
    size_t end = kept.empty() ? 0 : static_cast<size_t>(kept.data() - name.data()) + kept.size();
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (i >= end || c == '%' || c == '?') {
            out += '%';
            out += hex_digit_upper(c >> 4);
            out += hex_digit_upper(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Turns "drive/a%20b/c" into "drive:a b/c", and "drive" alone into "drive:". The result holds at
// least the colon, so it is never empty.
Result<std::string> rclone_target(std::string const& path)
{
    // The split comes before the decoding, so an encoded slash (%2F) in the remote's part does not
    // move the border between remote and path.
    auto slash = path.find('/');
    std::string remote = percent_decode(path.substr(0, slash));
    std::string rest = slash == std::string::npos ? std::string() : percent_decode(path.substr(slash + 1));
    // rclone would read such a name as one of its options.
    if (!remote.empty() && remote.front() == '-')
        return Error { "Refusing an rclone remote name that begins with \"-\": " + remote };
    return remote + ":" + rest;
}

// The parent's path is already encoded and is taken over as it is; only the new name is escaped.
// "drive/docs/" with "a?.txt" gives "drive/docs/a%3F.txt". The name has to stay at the very end,
// because LsjsonRows gets its prefix by cutting a one-letter name off such a location.
ProviderUri rclone_child_uri(ProviderUri const& parent, std::string const& name)
{
    ProviderUri child;
    child.backend = parent.backend;
    if (parent.path.empty()) {
        child.path = rclone_uri_name(name);
    } else {
        std::string base = parent.path;
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        child.path = base + "/" + rclone_uri_name(name);
    }
    return child;
}

RcloneProvider::RcloneProvider(std::shared_ptr<RcloneRunner const> runner)
    : Provider({ "rclone", "rclone", "云盘 / SFTP / WebDAV（本机 rclone，无需挂载）",
        { ProviderCapability::List, ProviderCapability::Stat, ProviderCapability::Resolve } })
    , m_runner(std::move(runner))
{
}

Result<std::vector<std::string>> RcloneProvider::list_remotes() const
{
    // Listing remotes reads rclone's configuration and contacts no remote, so the network bounds
    // are left out.
    auto output = QF_TRY(m_runner->run({ { "listremotes" }, std::chrono::seconds(15), {} }));
    if (output.exit_code != 0)
        return Error { trimmed_stderr(output, "rclone listremotes failed") };
    return parse_remote_names(output.stdout_text);
}

// Each call runs rclone and can wait up to 15 seconds. Healthy means that the remotes could be
// listed; having none configured still counts as healthy and only changes the detail.
BackendInfo RcloneProvider::info() const
{
    BackendInfo info = builtin_info();
    auto remotes = list_remotes();
    if (!remotes) {
        info.healthy = false;
        info.detail = remotes.error().message;
    } else {
        info.healthy = true;
        info.detail = remotes->empty() ? std::string("尚未配置 remote，可在终端运行 rclone config")
                                       : "已配置 " + std::to_string(remotes->size()) + " 个 remote";
    }
    return info;
}

// Failures are put into listing.error while the Result itself is a success, so callers have to
// check that field. An empty path lists the configured remotes as folders; any other path runs
// lsjson one level deep.
Result<ProviderListing> RcloneProvider::list(ProviderUri const& uri) const
{
    ProviderListing listing;
    listing.uri = format_provider_uri(uri);
    listing.backend = "rclone";
    if (uri.path.empty()) {
        auto remotes = list_remotes();
        if (!remotes) {
            listing.error = remotes.error().message;
        } else if (remotes->empty()) {
            listing.error = "尚未配置 rclone remote。请在终端运行 rclone config 添加后再试。";
        } else {
            for (auto const& remote : *remotes)
                listing.entries.push_back(
                    virtual_folder(remote, format_provider_uri(rclone_child_uri(uri, remote))));
        }
        return listing;
    }
    auto target = rclone_target(uri.path);
    if (!target) {
        listing.error = target.error().message;
        return listing;
    }
    auto output = m_runner->run(
        { with_network_bounds({ "lsjson", "--max-depth", "1" }, *target), std::chrono::seconds(20), {} });
    if (!output) {
        listing.error = output.error().message;
        return listing;
    }
    if (output->exit_code != 0) {
        listing.error = trimmed_stderr(*output, "rclone lsjson failed");
        return listing;
    }
    auto rows = read_lsjson_entries(output->stdout_text, uri);
    if (!rows)
        listing.error = rows.error().message;
    else
        listing.entries = std::move(rows).value();
    return listing;
}

// Finds the item in its parent's listing: "drive/docs/a.txt" lists "drive/docs" and looks for
// "a.txt", while "drive" is looked for among the remotes. The cost is therefore that of listing
// the whole parent folder.
Result<ProviderStatResult> RcloneProvider::stat(ProviderUri const& uri) const
{
    ProviderStatResult result;
    if (uri.path.empty()) {
        ProviderEntry root;
        root.name = "rclone";
        root.uri = format_provider_uri(uri);
        root.is_dir = true;
        root.is_file = false;
        result.entry = std::move(root);
        return result;
    }
    auto cut = uri.path.rfind('/');
    ProviderUri parent;
    parent.backend = "rclone";
    std::string item = uri.path;
    if (cut != std::string::npos) {
        parent.path = uri.path.substr(0, cut);
        item = uri.path.substr(cut + 1);
    }
    // Entry names are raw, as rclone gives them, so the encoded path segment must be decoded
    // before the comparison.
    item = percent_decode(item);
    auto listing = list(parent);
    if (listing) {
        for (auto const& entry : listing->entries) {
            if (entry.name == item) {
                result.entry = entry;
                return result;
            }
        }
    }
    // An item without a row, or a parent whose listing failed, is answered with a bare folder
    // entry and no error.
    result.entry = virtual_folder(item, format_provider_uri(uri));
    return result;
}

// Works out the spec from the path alone and runs nothing, so success does not mean that the item
// exists. download reads "rclone_spec" back as a string.
Result<GatewayResolveResult> RcloneProvider::resolve(ProviderUri const& uri) const
{
    GatewayResolveResult result;
    result.uri = format_provider_uri(uri);
    if (uri.path.empty()) {
        result.error = "rclone root has no file spec";
        return result;
    }
    auto target = rclone_target(uri.path);
    if (!target) {
        result.error = target.error().message;
        return result;
    }
    // A path of just "drive" gives "drive:", which names the whole remote and not a file.
    if (target->back() == ':') {
        result.error = "rclone root has no file spec";
        return result;
    }
    result.action = "download";
    result.action_args["rclone_spec"] = *target;
    return result;
}

namespace {

// The n-th name tried for a download of base: base, then "stem (2).ext" and on, each within the length of
// a name here (the stem is shortened, the extension kept).
std::string download_name_candidate(std::string const& base, int n)
{
    auto mark = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
    // Only the last dot starts the extension: "a.tar.gz" becomes "a.tar (2).gz". A dot in front
    // does not count, so ".profile" becomes ".profile (2)".
    auto dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return fit_name(base, mark);
    return fit_name(std::string_view(base).substr(0, dot), mark, std::string_view(base).substr(dot));
}

Result<void> ensure_private_dir(fs::path const& folder)
{
    // The error code is left unread on purpose: if the parents could not be made, the mkdir below
    // fails and its errno is reported. The last folder is made with mkdir so that it has no wider
    // mode than 0700 from its first moment.
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error { "Cannot create the downloads folder " + folder.string() + ": "
            + os_error_text(errno) };
    struct stat st { };
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test below even if it points to a directory.
    if (::lstat(folder.c_str(), &st) != 0)
        return Error { "Cannot read the downloads folder " + folder.string() + ": " + os_error_text(errno) };
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return Error { "The downloads folder is not a private folder of this user: " + folder.string() };
    // An existing folder with mode 0755 gives 0755 & 077 = 055 and is narrowed to 0700; one with
    // 0700 gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return Error { "Cannot make the downloads folder private: " + os_error_text(errno) };
    return {};
}

} // namespace

Result<fs::path> provider_downloads_dir()
{
    auto data = QF_TRY(resolve_app_data_dir());
    return data / "provider-downloads";
}

// Fetches one file into folder and reports the outcome in the wire, whose ok and error fields tell
// success from failure. The order matters: the item is checked before anything is created on disk,
// and the final name appears only after the content is complete and synced.
GatewayDownloadWire RcloneProvider::download(ProviderUri const& uri, fs::path const& folder) const
{
    GatewayDownloadWire wire;
    wire.uri = format_provider_uri(uri);
    wire.backend = "rclone";
    auto fail = [&](std::string message) {
        wire.ok = false;
        wire.error = std::move(message);
        return wire;
    };
    auto resolved = resolve(uri);
    if (!resolved)
        return fail(resolved.error().message);
    if (resolved->error)
        return fail(*resolved->error);
    // rclone cat would concatenate every file of a folder: only a file is fetched. The item is asked
    // about by itself, so a missing item, an unknown remote or a failed login answer in rclone's words.
    auto const& spec = resolved->action_args["rclone_spec"].get_ref<std::string const&>();
    auto item = m_runner->run(
        { with_network_bounds({ "lsjson", "--stat", "--no-mimetype" }, spec), std::chrono::seconds(20), {} });
    if (!item)
        return fail(item.error().message);
    if (item->exit_code != 0)
        return fail(trimmed_stderr(*item, "rclone lsjson failed"));
    // Parsing without exceptions yields a discarded value for bad text, which is not an object.
    // That test must come first, as value() throws on anything but an object. A missing "IsDir"
    // counts as a folder, so only an explicit false goes on.
    auto described = Json::parse(item->stdout_text, nullptr, false);
    if (!described.is_object() || described.value("IsDir", Json(true)) != Json(false))
        return fail("Only files can be downloaded: " + wire.uri);
    std::string base = described.contains("Name") && described["Name"].is_string()
        ? described["Name"].get<std::string>()
        : std::string();
    // The name comes from the remote and is joined to folder, so only its last component is kept:
    // "x/y.txt" becomes "y.txt". The names refused below would point at a folder, or be cut short
    // at the NUL byte by system calls.
    if (auto slash = base.rfind('/'); slash != std::string::npos)
        base = base.substr(slash + 1);
    if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string::npos)
        return fail("The item has no usable file name: " + wire.uri);
    if (auto made = ensure_private_dir(folder); !made)
        return fail(made.error().message);

    // An owned temporary name: what a killed download leaves goes at the next start.
    auto owned = create_owned_temp(folder / base, 0600);
    if (!owned)
        return fail("Cannot create a temporary file in " + folder.string() + ": " + owned.error().message);
    std::string temp = owned->path.string();
    UniqueFd file = std::move(owned->fd);
    std::uint64_t written = 0;
    std::string write_error;
    // Writes a whole piece, since write() may take only part of it, and retries after an
    // interrupting signal. Returning false ends the run, with the reason left in write_error.
    auto sink = [&](std::string_view piece) {
        while (!piece.empty()) {
            auto n = ::write(file.get(), piece.data(), piece.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                write_error = os_error_text(errno);
                return false;
            }
            piece.remove_prefix(static_cast<size_t>(n));
            written += static_cast<std::uint64_t>(n);
        }
        return true;
    };
    auto output = m_runner->run({ with_network_bounds({ "cat" }, spec), std::chrono::seconds(200), sink });
    // From here on each return path must call this, or the temporary file stays behind.
    auto drop_temp = [&] { ::unlink(temp.c_str()); };
    if (!output) {
        drop_temp();
        return fail(
            write_error.empty() ? output.error().message : "Cannot write the download: " + write_error);
    }
    // What was written so far may be only part of the file, so it is dropped even if bytes
    // arrived.
    if (output->exit_code != 0) {
        drop_temp();
        return fail(trimmed_stderr(*output, "rclone cat failed"));
    }
    // Synced before the link below, so that the final name is not given to content the disk has
    // yet to accept. errno is saved first, because unlink may overwrite it.
    if (::fsync(file.get()) != 0) {
        write_error = os_error_text(errno);
        drop_temp();
        return fail("Cannot write the download: " + write_error);
    }
    file.reset();
    // link() publishes the finished file under a name nobody holds yet; an existing file is never replaced.
    for (int n = 1; n <= 1000; ++n) {
        auto target = folder / download_name_candidate(base, n);
        // link() creates the name and fails with EEXIST in one step, leaving no gap between a
        // check and its use. Removing the temporary name afterwards leaves the file under its
        // final name.
        if (::link(temp.c_str(), target.c_str()) == 0) {
            drop_temp();
            wire.local_path = target.string();
            wire.size = written;
            wire.ok = true;
            return wire;
        }
        // A taken name leads to the next number: with "a.txt" and "a (2).txt" present, the file
        // becomes "a (3).txt". Any other error would hit the later names too, so it ends the
        // search.
        if (errno != EEXIST) {
            auto why = os_error_text(errno);
            drop_temp();
            return fail("Cannot store the download as " + target.string() + ": " + why);
        }
    }
    drop_temp();
    return fail("Too many downloads named " + base + " in " + folder.string());
}

} // namespace qf::providers
