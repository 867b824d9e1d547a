#pragma once

// Reading and writing the two small stores of this folder (favorites and visits) with the texts their
// callers see: "Failed to read <store>: …", "Failed to write <store>: …". Writes go through a temporary
// file and a rename, so a failed write never leaves a partly written store behind.

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf::favorites::detail {

// nullopt when the file is missing; any other failure is "Failed to read <store>: <system error>".
Result<std::optional<std::string>> read_store(std::filesystem::path const& file, std::string_view store);

// Creates the folder ("Failed to create <store> directory: …") and replaces the file atomically
// ("Failed to write <store>: …").
Result<void> write_store(std::filesystem::path const& file, std::string_view store, std::string_view bytes);

std::uint64_t now_ms();

} // namespace qf::favorites::detail
