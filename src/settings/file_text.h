#pragma once

// Whole-file helpers for the small state files of this subsystem, with the bare system texts that follow the
// files' own message prefixes ("Failed to read settings: {}").

#include "common/json.h"
#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf::settings {

inline constexpr char const* NOT_UTF8_TEXT = "stream did not contain valid UTF-8";

// nullopt only when the file does not exist; bytes that are not UTF-8 are an error (NOT_UTF8_TEXT).
Result<std::optional<std::string>> read_utf8_file(std::filesystem::path const& path);

// Creates the folder with its parents. The error is the system's text.
Result<void> create_folder(std::filesystem::path const& folder);

// Replaces the file atomically (temporary file and rename) unless it already holds exactly these bytes; an
// existing file keeps its permission bits. The error is the system's text.
Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes);

// One JSON value (later duplicate members count), or the JSON reader's message naming line and column. A
// byte-order mark is not skipped.
Result<Json> parse_json_text(std::string_view text);

} // namespace qf::settings
