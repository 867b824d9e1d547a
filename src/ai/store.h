#pragma once

// The store of the AI configuration: load (recover, merge, normalise, write back when that changed
// anything), save (atomic replacement, file mode kept) and change (load, change a copy, save) under one
// process-wide lock per file, so two commands on different threads never interleave their cycles.

#include "ai/config.h"
#include "common/result.h"

#include <filesystem>
#include <functional>

namespace qf::ai {

std::filesystem::path ai_config_path(std::filesystem::path const& config_dir);

Result<AiConfigDocument> load_ai_config(std::filesystem::path const& config_dir);
Result<void> save_ai_config(std::filesystem::path const& config_dir, AiConfigDocument const& document);

// Loads, runs `change` on a copy and saves the copy when `change` succeeds; nothing is saved when it
// fails. The answer is the saved copy.
Result<AiConfigDocument> change_ai_config(
    std::filesystem::path const& config_dir, std::function<Result<void>(AiConfigDocument&)> const& change);

// Writes `bytes` over `path` through a temporary file in the same folder (fsync, rename), keeping the
// mode of the file it replaces (`new_mode` for a new file). Failures read "<write_failed><os error>" while
// writing and "<commit_failed><os error>" for the rename; no temporary file is left behind.
Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes, unsigned new_mode,
    std::string_view write_failed, std::string_view commit_failed);

} // namespace qf::ai
