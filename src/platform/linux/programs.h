#pragma once

// Terminals and open tools on this host: found on PATH, in desktop entries and in the JetBrains Toolbox.

#include "platform/platform_adapter.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::linux_host {

struct ProgramRow {
    char const* id;
    char const* name;
    std::vector<char const*> programs; // looked up on PATH, in order
    std::vector<char const*> desktop_ids; // then these desktop entries, in order
};

std::vector<ProgramRow> const& terminal_catalogue();
std::vector<ProgramRow> const& open_tool_catalogue();

// The arguments that make terminal `id` start in `folder`; terminals without such an option get none
// and rely on the working folder they are started in.
std::vector<std::string> terminal_arguments(std::string_view id, std::string const& folder);

std::vector<DetectedApp> detect_terminals();
std::vector<DetectedApp> detect_open_tools();
std::optional<DetectedApp> open_tool_from_path(std::string_view tool_id, std::string_view path);

// The executable in the newest versioned installation folder below `folder`, by the version numbers in
// the folder names; entries are taken in name order so equal versions keep the first name.
std::optional<std::filesystem::path> scan_tool_dirs(
    std::filesystem::path const& folder, std::filesystem::path const& relative_exe);

Result<TerminalLaunch> open_terminal_at(
    DetectedApp const& app, std::filesystem::path const& folder, bool elevated);
Result<void> spawn_detached(
    DetectedApp const& app, std::filesystem::path const& target, std::vector<std::string> const& extra_args);

} // namespace qf::platform::linux_host
