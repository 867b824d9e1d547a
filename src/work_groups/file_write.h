#pragma once

// Whole-file replacement for the documents of work groups and projects: written to a temporary file in
// the same folder and renamed over the target, so a reader never sees half a document. Errors carry only
// the system's text, for the caller to put into its own message.

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf::work_groups {

// nullopt when the file does not exist.
Result<std::optional<std::string>> read_whole_file(std::filesystem::path const& path);

Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes);

} // namespace qf::work_groups
