/*
 * Works out the per-user home, config, data and runtime folders from the environment. An absolute
 * XDG variable wins; otherwise xdg_base appends a fixed relative path to what home_dir finds, and
 * when that fails each resolver answers with its own error text. The environment is read anew on
 * each call, so a changed variable takes effect at once.
 */
#include "common/app_paths.h"

#include "common/text.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qf {

namespace {

std::optional<std::filesystem::path> absolute_env(char const* name)
{
    char const* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute())
        return std::nullopt; // The XDG rules say relative values are ignored.
    return path;
}

Result<std::filesystem::path> xdg_base(char const* variable, char const* fallback_below_home)
{
    if (auto path = absolute_env(variable))
        return *path;
    auto home = home_dir();
    if (!home)
        return home.error();
    return *home / fallback_below_home;
}

} // namespace

Result<std::filesystem::path> home_dir()
{
    if (auto home = absolute_env("HOME"))
        return *home;
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    // A user without an entry gives 0 with a null result, so both are checked. pw_dir points into
    // buffer, hence the path is built before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir
        && *result->pw_dir)
        return std::filesystem::path(result->pw_dir);
    return Error { "unknown path" };
}

Result<std::filesystem::path> resolve_app_config_dir()
{
    auto base = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!base)
        return Error { "Failed to resolve app config dir: unknown path" };
    return *base / APP_IDENTIFIER;
}

Result<std::filesystem::path> resolve_app_data_dir()
{
    auto base = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!base)
        return Error { "Failed to resolve app data dir: unknown path" };
    return *base / APP_IDENTIFIER;
}

Result<std::filesystem::path> resolve_runtime_dir()
{
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) {
        struct stat st { };
        // A folder that is missing or owned by another user is passed over without an error, and
        // the cache folder is used.
        if (::stat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
            return *runtime;
    }
    auto cache = xdg_base("XDG_CACHE_HOME", ".cache");
    if (!cache)
        return Error { "Failed to resolve runtime dir: unknown path" };
    auto dir = *cache / APP_IDENTIFIER / "run";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return Error { "Failed to create runtime dir " + dir.string() + ": " + ec.message() };
    // create_directories follows the umask and leaves an existing folder's mode alone, so the mode
    // is set on each call.
    if (::chmod(dir.c_str(), 0700) != 0)
        return Error { "Failed to protect runtime dir " + dir.string() + ": " + os_error_text(errno) };
    return dir;
}

} // namespace qf
