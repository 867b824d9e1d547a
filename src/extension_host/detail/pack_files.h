#pragma once

// Helpers that the pack modules of this folder share: file tests that never throw, renames and removals,
// the reports printed on stderr, and a few questions about a pack.

#include "common/result.h"
#include "extension_host/registry.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qf::extension_host {
struct ExtensionHost;
struct PackStateFile;
} // namespace qf::extension_host

namespace qf::extension_host::detail {

// One line on stderr: what the host repaired, or could not do, where no caller sees it.
void report(std::string const& line);

// This process's id in decimal, as the working names carry it.
std::string pid_text();

bool missing(std::filesystem::path const& path); // nothing there, not even a dangling link
bool is_dir_followed(std::filesystem::path const& path);
bool is_file_followed(std::filesystem::path const& path);

// rename(2); the error is the system's text.
Result<void> rename_path(std::filesystem::path const& from, std::filesystem::path const& to);
// Removes a tree and ignores what cannot be removed.
void remove_quietly(std::filesystem::path const& path);

// feature-packs/state.json
std::filesystem::path state_path(std::filesystem::path const& packs_folder);

// The names of the files the host keeps for the pack in its folder (see ExtensionHost).
std::vector<std::string> kept_files_of(ExtensionHost const& host, std::string const& id);

// A pack that declares a sidecar and may start one: the packs whose dependency record enabling keeps.
bool declares_service(PackStatus const& status, FeaturePackContributions const& contributions);

bool is_enabled_in(PackStateFile const& state, std::string const& id);

} // namespace qf::extension_host::detail
