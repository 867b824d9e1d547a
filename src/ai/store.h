#pragma once

// The store of the AI configuration: load (recover, merge, normalise, write back when that changed
// anything), save (atomic replacement, file mode kept) and change (load, change a copy, save) under one
// process-wide lock per file, so two commands on different threads never interleave their cycles.

#include "ai/config.h"
#include "ai/host.h"
#include "common/app_paths.h"
#include "common/result.h"

#include <filesystem>
#include <functional>
#include <utility>

namespace qf::ai {

std::filesystem::path ai_config_path(std::filesystem::path const& config_dir);

Result<AiConfigDocument> load_ai_config(AiHost const& host, std::filesystem::path const& config_dir);
Result<void> save_ai_config(std::filesystem::path const& config_dir, AiConfigDocument const& document);

// Loads, runs `change` on a copy and saves the copy when `change` succeeds; nothing is saved when it
// fails. The answer is the saved copy.
Result<AiConfigDocument> change_ai_config(AiHost const& host, std::filesystem::path const& config_dir,
    std::function<Result<void>(AiConfigDocument&)> const& change);

// A change whose body also yields a value: the saved configuration and that value.
template<class T>
Result<std::pair<AiConfigDocument, T>> change_ai_config_yielding(AiHost const& host,
    std::filesystem::path const& config_dir, std::function<Result<T>(AiConfigDocument&)> const& body)
{
    T yielded {};
    auto saved = change_ai_config(host, config_dir, [&](AiConfigDocument& document) -> Result<void> {
        yielded = QF_TRY(body(document));
        return {};
    });
    if (!saved)
        return std::move(saved).error();
    return std::pair { std::move(saved).value(), std::move(yielded) };
}

// The same on the configuration of the program's own configuration folder.
Result<AiConfigDocument> load_ai_config(AiHost const& host);
Result<AiConfigDocument> change_ai_config(
    AiHost const& host, std::function<Result<void>(AiConfigDocument&)> const& change);
template<class T>
Result<std::pair<AiConfigDocument, T>> change_ai_config_yielding(
    AiHost const& host, std::function<Result<T>(AiConfigDocument&)> const& body)
{
    auto config_dir = QF_TRY(resolve_app_config_dir());
    return change_ai_config_yielding<T>(host, config_dir, body);
}

} // namespace qf::ai
