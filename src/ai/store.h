#pragma once

// The store of the AI configuration: load (recover, merge, normalise, write back when that changed
// anything), save (atomic replacement, file mode kept) and change (load, change a copy, save) under one
// process-wide lock per file, so two commands on different threads never interleave their cycles.

#include "ai/config.h"
#include "ai/host.h"
#include "common/result.h"

#include <filesystem>
#include <functional>

namespace qf::ai {

std::filesystem::path ai_config_path(std::filesystem::path const& config_dir);

Result<AiConfigDocument> load_ai_config(AiHost const& host, std::filesystem::path const& config_dir);
Result<void> save_ai_config(std::filesystem::path const& config_dir, AiConfigDocument const& document);

// Loads, runs `change` on a copy and saves the copy when `change` succeeds; nothing is saved when it
// fails. The answer is the saved copy.
Result<AiConfigDocument> change_ai_config(AiHost const& host, std::filesystem::path const& config_dir,
    std::function<Result<void>(AiConfigDocument&)> const& change);

} // namespace qf::ai
