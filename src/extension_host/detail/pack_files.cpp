/*
 * Wraps filesystem calls in their std::error_code forms, so that a failure comes back as a value
 * or is dropped instead of thrown, and looks up facts about a pack with a plain default for an
 * unknown id.
 */
#include "extension_host/detail/pack_files.h"

#include "common/text.h"
#include "extension_host/host.h"
#include "extension_host/pack_state.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace qf::extension_host::detail {

namespace fs = std::filesystem;

void report(std::string const& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string pid_text() { return std::to_string(::getpid()); }

// The link itself is examined, not its target. An error other than absence yields another file
// type, so a path that cannot be examined does not count as missing.
bool missing(fs::path const& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// An error gives false, just as an absent path does.
bool is_dir_followed(fs::path const& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_file_followed(fs::path const& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

Result<void> rename_path(fs::path const& from, fs::path const& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        return Error { os_error_text(ec.value()) };
    return {};
}

void remove_quietly(fs::path const& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

fs::path state_path(fs::path const& packs_folder) { return packs_folder / "state.json"; }

std::vector<std::string> kept_files_of(ExtensionHost const& host, std::string const& id)
{
    auto found = host.kept_files.find(id);
    return found == host.kept_files.end() ? std::vector<std::string> {} : found->second;
}

// Both halves are needed: sidecars without the SpawnSidecar permission give false.
bool declares_service(PackStatus const& status, FeaturePackContributions const& contributions)
{
    return !contributions.sidecars.empty()
        && std::find(status.permissions.begin(), status.permissions.end(), PackPermission::SpawnSidecar)
        != status.permissions.end();
}

// An id the state file does not list counts as disabled.
bool is_enabled_in(PackStateFile const& state, std::string const& id)
{
    auto found = state.enabled.find(id);
    return found != state.enabled.end() && found->second;
}

} // namespace qf::extension_host::detail
