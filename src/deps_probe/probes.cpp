/*
 * Probes the host for outside tools and turns each finding into a checklist row with a state, a
 * detail and a hint. A probe that finds nothing still returns a row; nullopt means that the tool
 * does not apply to this host and gets no row. The gateway check takes three steps: choose the
 * address, ask its /health, word the result. The probes share no state, so they can run in any
 * order, and what they need from the host comes from the environment, the file system or their
 * arguments.
 */
#include "deps_probe/probes.h"

#include "common/environment.h"
#include "common/json_full.h"
#include "common/process.h"
#include "common/text.h"
#include "platform/http_client.h"
#include "settings/settings_store.h"

#include <cstdlib>

namespace qf::deps_probe {

namespace {

constexpr char const* NOTHING_TO_DO = "无需处理。";
constexpr char const* RCLONE_HINT = "可从 https://rclone.org/downloads/ 下载，或执行 winget install "
                                    "Rclone.Rclone，也可用 ZOLT_RCLONE_EXE 指定路径。";

std::string joined(std::vector<std::string> const& names)
{
    std::string out;
    for (auto const& name : names) {
        if (!out.empty())
            out += ", ";
        out += name;
    }
    return out;
}

// The error_code overload makes a missing or unreadable path count as "no file" instead of
// throwing. Symbolic links are followed, so a link to a program passes and a folder does not.
bool is_file_here(std::filesystem::path const& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

// The environment wins over the stored setting, and the setting over the local default. A blank
// value counts as not set and the search goes on. The result is trimmed but not checked to be a
// URL.
std::string file_gateway_base_url(settings::SettingReader const& settings)
{
    for (auto name : { "ZOLT_GATEWAY_URL", "VITE_ZOLT_GATEWAY_URL" }) {
        if (auto value = environment_text(name, EnvRule::AsSet); value && !trim_view(*value).empty())
            return trim(*value);
    }
    auto setting = settings.read_string("power.zoltGatewayUrl");
    if (!trim_view(setting).empty())
        return trim(setting);
    return "http://127.0.0.1:18787";
}

// Failures are told through health.error, not thrown. Only a status below 400 with a JSON object
// whose "ok" is the boolean true sets health.ok.
GatewayHealth direct_file_gateway_health(platform::HttpClient const& http, std::string const& base_url)
{
    GatewayHealth health;
    health.base_url = base_url;
    std::string base = base_url;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    platform::HttpRequest request;
    request.url = base + "/health";
    request.timeout = std::chrono::seconds(2);
    request.max_body_bytes = 1024 * 1024;
    auto response = http.perform(request);
    if (!response.done()) {
        health.error = response.error;
        return health;
    }
    if (response.status >= 400) {
        health.error = "HTTP status " + std::to_string(response.status);
        return health;
    }
    // With exceptions off, a malformed body parses to a discarded value, which is no object and so
    // ends in the payload error below. The object test must come first because value() throws on
    // other types. Comparing as Json refuses "ok": 1 or "ok": "true" without a type error.
    auto payload = Json::parse(response.body, nullptr, false);
    if (payload.is_object() && payload.value("ok", Json(false)) == Json(true)) {
        health.ok = true; // the backend count is only known from a listing, which this check does not make
        return health;
    }
    health.error = "zolt-file gateway /health unexpected payload: " + response.body;
    return health;
}

DepsProbeItem file_gateway_row(GatewayHealth const& health)
{
    if (health.ok)
        return probe_row_optional("zolt_gateway", "ok", "zolt-file gateway",
            "在线 · " + health.base_url + " · backends=" + std::to_string(health.backends.value_or(0)),
            "无需处理。可在 设置 → 高级 修改网关地址，或用 ZOLT_GATEWAY_URL 覆盖。");
    return probe_row_optional("zolt_gateway", "missing", "zolt-file gateway",
        "离线 · " + health.base_url + " · " + health.error.value_or("unreachable"),
        "启动本机 zolt-file 网关，或在 设置 → 高级 修改地址（默认 http://127.0.0.1:18787）。离线时仍使用内置 "
        "rclone；浏览器书签需网关在线。");
}

// An explicit setting is binding: when it names nothing usable, the answer is an error rather than
// another rclone found on the search path, so a mistyped setting shows up. Only without a setting
// does the search by name run.
Result<std::filesystem::path> resolve_rclone_exe()
{
    for (auto name : { "ZOLT_RCLONE_EXE", "RCLONE_EXE" }) {
        auto value = environment_text(name, EnvRule::AsSet);
        if (!value)
            continue;
        auto configured = trim(*value);
        // An unset variable passes to the next one, but a blank one ends the loop: a blank
        // ZOLT_RCLONE_EXE hides RCLONE_EXE and leads straight to the search by name.
        if (configured.empty())
            break;
        if (is_file_here(path_from_utf8(configured)))
            return path_from_utf8(configured);
        // Only a bare name such as "rclone-beta" is looked up as a program; "/opt/rclone" has a
        // slash and must be a file itself. A bare name that is a file in the current folder was
        // already taken above.
        if (configured.find('/') == std::string::npos) {
            if (auto found = process::find_program(configured))
                return *found;
        }
        return Error { "未找到 rclone（已配置：" + configured + "）。请确认路径有效，或安装后加入 PATH。"
            + RCLONE_HINT };
    }
    for (auto name : { "rclone.exe", "rclone" }) {
        if (auto found = process::find_program(name))
            return *found;
    }
    return Error { std::string("未检测到 rclone。云盘 / SFTP / WebDAV 等需先安装 rclone。") + RCLONE_HINT };
}

// The error message of the search becomes the row's detail as it stands, so its texts must stay
// fit for users.
DepsProbeItem probe_rclone()
{
    auto exe = resolve_rclone_exe();
    if (exe)
        return probe_row_optional("rclone", "ok", "rclone CLI", "已找到：" + path_to_utf8(*exe),
            "无需处理。也可用 ZOLT_RCLONE_EXE / RCLONE_EXE 指定路径。");
    return probe_row_optional("rclone", "missing", "rclone CLI", exe.error().message,
        "安装 rclone 并加入 PATH，或设置 ZOLT_RCLONE_EXE；然后执行 rclone config。");
}

// native_preview is tested first and wins when both flags are set. The two callbacks are called
// only when windows_quicklook alone is set; they must not be empty then, as calling an empty
// std::function throws.
std::optional<DepsProbeItem> probe_quicklook(bool native_preview, bool windows_quicklook,
    std::function<QuickLookOutcome()> const& status,
    std::function<void(std::chrono::milliseconds)> const& pause)
{
    if (native_preview)
        return probe_row_optional("quicklook", "ok", "Quick Look", "Quick Look 由 macOS 系统提供。",
            "无需处理；空格即可预览选中文件。");
    if (!windows_quicklook)
        return std::nullopt;
    // A QuickLook that has just started may still be opening its pipe: ask up to three times.
    auto outcome = status();
    // Only the two states that a starting program can leave are asked again. NotRunning, then
    // ProcessWithoutPipe, then PipePresent gives "ok" after two pauses, 80 ms in all; Undetermined
    // ends the loop at once.
    for (int retry = 0; retry < 2; ++retry) {
        if (outcome == QuickLookOutcome::PipePresent || outcome == QuickLookOutcome::Undetermined)
            break;
        pause(std::chrono::milliseconds(40));
        outcome = status();
    }
    switch (outcome) {
    case QuickLookOutcome::PipePresent:
        return probe_row_optional("quicklook", "ok", "QuickLook",
            "检测到 QuickLook 正在运行（命名管道存在）。空格预览会交给它。",
            "无需处理；可预览的文件类型取决于 QuickLook 插件，管道瞬时繁忙时会自动回退 Peek / 内置。");
    case QuickLookOutcome::ProcessWithoutPipe:
        return probe_row_optional("quicklook", "unbridged", "QuickLook",
            "检测到 QuickLook 进程在运行，但其命名管道尚未就绪（正在启动，或管道已失效）。",
            "若刚启动 QuickLook，稍候片刻再刷新；长时间停留在此状态可重启 QuickLook。当前空格预览由 "
            "PowerToys Peek（或内置预览）提供。");
    case QuickLookOutcome::NotRunning:
        return probe_row_optional("quicklook", "missing", "QuickLook",
            "未检测到 QuickLook 在运行（命名管道不存在；已安装但未启动时同样如此）。",
            "启动 QuickLook 后即可接管预览；当前空格会自动尝试 Peek，再回退内置预览。");
    // Leaves the switch for the "warn" row below, which also keeps a return on every path.
    case QuickLookOutcome::Undetermined:
        break;
    }
    return probe_row_optional("quicklook", "warn", "QuickLook",
        "无法确定 QuickLook 状态：未能解析当前用户 SID。",
        "在常规用户会话下运行；若仍不确定，可依赖 Peek 或内置预览。");
}

std::optional<DepsProbeItem> probe_powertoys_peek(bool peek_capable)
{
    if (!peek_capable)
        return std::nullopt;
    std::vector<std::string> candidates = {
        "C:\\Program Files\\PowerToys\\WinUI3Apps\\PowerToys.Peek.UI.exe",
        "C:\\Program Files (x86)\\PowerToys\\WinUI3Apps\\PowerToys.Peek.UI.exe",
    };
    // The per-user install folder joins the list only when LOCALAPPDATA is set, and comes last, so
    // a machine-wide install is the one reported when both exist.
    if (auto local = environment_text("LOCALAPPDATA", EnvRule::AsSet))
        candidates.push_back(
            path_to_utf8(path_from_utf8(*local) / "PowerToys" / "WinUI3Apps" / "PowerToys.Peek.UI.exe"));
    for (auto const& candidate : candidates) {
        if (is_file_here(path_from_utf8(candidate)))
            return probe_row_optional(
                "powertoys_peek", "ok", "PowerToys Peek", "已找到：" + candidate, NOTHING_TO_DO);
    }
    return probe_row_optional("powertoys_peek", "missing", "PowerToys Peek",
        "未安装 PowerToys Peek（外部预览第二顺位）。",
        "安装 Microsoft PowerToys 并启用 Peek；缺失时 Space 预览会回退到内置预览。");
}

// Counts Bookmarks files by fixed browser and profile folder names, at most nine, without opening
// them. One file is enough for "ok".
DepsProbeItem probe_browser_bookmarks()
{
    std::filesystem::path config;
    auto xdg = environment_text("XDG_CONFIG_HOME", EnvRule::AsSet);
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of HOME/.config, so the result does
    // not depend on the current folder.
    if (xdg && !xdg->empty() && xdg->front() == '/') {
        config = path_from_utf8(*xdg);
    } else if (auto home = environment_text("HOME", EnvRule::AsSet); home && !home->empty()) {
        config = path_from_utf8(*home) / ".config";
    } else {
        return probe_row_optional("browser_bookmarks", "warn", "Browser bookmarks", "LOCALAPPDATA 不可用。",
            "在常规用户会话下运行。");
    }
    std::size_t count = 0;
    for (auto browser : { "microsoft-edge", "google-chrome", "chromium" }) {
        auto root = config / browser;
        std::error_code ec;
        if (!std::filesystem::is_directory(root, ec))
            continue;
        for (auto profile : { "Default", "Profile 1", "Profile 2" }) {
            if (is_file_here(root / profile / "Bookmarks"))
                ++count;
        }
    }
    if (count > 0)
        return probe_row_optional("browser_bookmarks", "ok", "Browser bookmarks",
            "找到 " + std::to_string(count) + " 个书签文件（由 zolt-file 网关提供给 QFD）。",
            "保持 zolt-file 网关在线即可在 Providers 中浏览。");
    return probe_row_optional("browser_bookmarks", "missing", "Browser bookmarks",
        "未找到 Edge/Chrome Bookmarks 文件。",
        "安装并登录 Edge 或 Chrome；书签由 zolt-file 网关读取，缺失时 Provider 为空，不影响本地盘浏览。");
}

// An entry without a path is a known terminal that was not found, so it is left out of the list.
// Finding none is "warn" here, while probe_editors reports "missing".
DepsProbeItem probe_terminals(std::vector<platform::DetectedApp> const& terminals)
{
    std::vector<std::string> names;
    for (auto const& terminal : terminals) {
        if (terminal.path)
            names.push_back(terminal.name);
    }
    if (!names.empty())
        return probe_row_optional("terminals", "ok", "Terminals", "可用：" + joined(names), NOTHING_TO_DO);
    return probe_row_optional("terminals", "warn", "Terminals", "未探测到可用终端。",
        "确认系统终端应用可用，或在设置页为其配置启动路径。");
}

DepsProbeItem probe_editors(std::vector<platform::DetectedApp> const& tools)
{
    std::vector<std::string> ids;
    for (auto const& tool : tools) {
        if (tool.path)
            ids.push_back(tool.id);
    }
    if (!ids.empty())
        return probe_row_optional("ides", "ok", "Editors / IDEs", "可用：" + joined(ids), NOTHING_TO_DO);
    return probe_row_optional("ides", "missing", "Editors / IDEs", "未找到 VS Code / Cursor / Trae / Qoder。",
        "安装对应 IDE，或在设置 → 打开工具 中填写绝对路径。仅影响「用编辑器打开」。");
}

// Folders from LD_LIBRARY_PATH come before the fixed ones, so a library there is the one reported.
// No folder is checked for existence here.
std::vector<std::filesystem::path> default_library_dirs()
{
    std::vector<std::filesystem::path> dirs;
    if (auto extra = environment_text("LD_LIBRARY_PATH", EnvRule::AsSet)) {
        std::size_t start = 0;
        // "/a::/b" gives "/a", an empty item that is skipped, then "/b". The <= lets a trailing
        // colon end in one more empty item: substr at exactly size() is valid and yields "".
        while (start <= extra->size()) {
            auto colon = extra->find(':', start);
            auto item = extra->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!item.empty())
                dirs.push_back(path_from_utf8(item));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    for (auto dir : { "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib",
             "/lib/x86_64-linux-gnu", "/usr/local/lib" })
        dirs.emplace_back(dir);
    return dirs;
}

// Looks for the exact library file name, so another version of the library does not count. The
// first folder that has it wins; a dangling link counts as absent, and an empty list gives
// "missing". This row is marked "required", unlike the others here.
DepsProbeItem probe_webview_runtime(std::vector<std::filesystem::path> const& library_dirs)
{
    for (auto const& dir : library_dirs) {
        auto library = dir / "libwebkit2gtk-4.1.so.0";
        std::error_code ec;
        if (std::filesystem::exists(library, ec))
            return probe_row("webview", "required", "ok", "WebKitGTK",
                "已检测到 WebKitGTK 4.1 运行时：" + path_to_utf8(library) + "。", "无需处理。");
    }
    return probe_row("webview", "required", "missing", "WebKitGTK",
        "未检测到 WebKitGTK 4.1 运行时；界面宿主不可用。",
        "安装 WebKitGTK 4.1 运行库（Debian / Ubuntu：sudo apt install "
        "libwebkit2gtk-4.1-0），然后重新启动程序。");
}

// A constant row: nothing is probed, so it is "ok" on every host.
DepsProbeItem ai_addon_row()
{
    return probe_row("ai_addon", "optional", "ok", "AI Add-on package",
        "当前为主线版（含 Agent / MCP / Skills 面板）。",
        "不需要这些能力的用户可改用精简版（关闭默认特性构建，前端使用仅核心构建）；MCP "
        "服务器由用户自行导入，程序不再写入本机绝对路径。");
}

} // namespace qf::deps_probe
