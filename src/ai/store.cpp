/*
 * Loads, saves and edits the AI configuration file, with each public operation holding the store
 * lock for its whole duration. Loading also repairs: blank or unparsable content is replaced by a
 * fresh document, built-in agent targets are merged in and providers normalised, and the file is
 * rewritten when that made a difference. The two "unlocked" helpers rely on their caller holding
 * the lock, which lets change_ai_config load, edit and save as one step. The overloads without a
 * folder resolve the program's own one first.
 */
#include "ai/store.h"

#include "ai/agents.h"
#include "ai/providers.h"
#include "common/file_io.h"
#include "common/json_store.h"
#include "common/text.h"

#include <chrono>
#include <cstdio>

namespace qf::ai {

namespace fs = std::filesystem;

namespace {

std::string epoch_millis_text() { return std::to_string(now_unix_millis()); }

// The damaged bytes are copied aside before the document is replaced: the first time as
// "ai-config.json.corrupt.bak", and when that backup already exists under a name of their own, so a
// later damage never overwrites the first backup and is never lost either.
void back_up_damaged(fs::path const& path, std::string const& bytes)
{
    auto backup = path;
    backup += ".corrupt.bak";
    std::error_code ec;
    // With the first backup present, damage found at 1700000000000 goes to a name ending in
    // ".corrupt-1700000000000.bak". If that is taken too, "-1", "-2" and so on are put before
    // ".bak" until a name is free. A dangling link also counts as taken.
    if (fs::symlink_status(backup, ec).type() != fs::file_type::not_found) {
        auto base = path.string() + ".corrupt-" + epoch_millis_text();
        backup = base + ".bak";
        for (int n = 1; fs::symlink_status(backup, ec).type() != fs::file_type::not_found; ++n)
            backup = base + "-" + std::to_string(n) + ".bak";
    }
    auto copied = replace_file(backup, bytes, { .mode = 0600, .keep_mode = true });
    if (!copied)
        std::fprintf(stderr, "AIA-277: could not backup corrupt %s: %s\n", path.c_str(),
            copied.error().message.c_str());
}

Result<void> save_unlocked(fs::path const& config_dir, AiConfigDocument const& document)
{
    auto path = ai_config_path(config_dir);
    auto bytes = QF_TRY(serialize_ai_config_file(document));
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return Error { "Failed to create AI config directory: " + os_error_text(ec.value()) };
    return replace_file(path, bytes,
        { .error_prefix = "Failed to write AI config staging file: ",
            .commit_error_prefix = "Failed to commit AI config write: ",
            .mode = 0600,
            .keep_mode = true });
}

// A missing file is no error: the default document goes through the same merge and is saved if
// that changed it. Failing to read the file, or finding invalid UTF-8, returns an error before
// anything is written.
Result<AiConfigDocument> load_unlocked(AiHost const& host, fs::path const& config_dir)
{
    auto path = ai_config_path(config_dir);
    AiConfigDocument read;
    bool force_write = false;
    bool had_plain_key = false;
    auto raw = read_file_if_exists(path);
    if (!raw) {
        // Drops the reader's own prefix so that the message does not say "Failed to read" twice:
        // "Failed to read /c/x.json: Permission denied" becomes "Failed to read AI config:
        // Permission denied".
        auto prefix = "Failed to read " + path.string() + ": ";
        auto message = raw.error().message;
        if (message.starts_with(prefix))
            message = message.substr(prefix.size());
        return Error { "Failed to read AI config: " + message };
    }
    if (*raw) {
        std::string const& bytes = **raw;
        if (!is_valid_utf8(bytes))
            return Error { "Failed to read AI config: stream did not contain valid UTF-8" };
        std::string_view text = bytes;
        // A leading UTF-8 byte order mark is removed before trimming, so a file holding just the
        // mark and white space counts as blank. Blank content is rewritten without a backup.
        if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        text = qf::trim_unicode_space(text);
        if (text.empty()) {
            force_write = true;
        } else if (auto parsed = parse_ai_config(text)) {
            read = std::move(parsed->document);
            had_plain_key = parsed->had_plain_key;
        } else {
            auto message = "Failed to parse AI config JSON: " + parsed.error().message;
            std::fprintf(
                stderr, "AIA-277: recovering corrupt AI config at %s: %s\n", path.c_str(), message.c_str());
            back_up_damaged(path, bytes);
            force_write = true;
        }
    }
    // The document as read is kept beside the normalised one, since comparing them decides whether
    // to write. The two flags cover cases the comparison cannot show, such as a blank file whose
    // defaults need no change.
    auto normalised = merge_builtin_agent_targets(host, read);
    normalize_ai_providers(normalised);
    // A key found in the clear is protected at once rather than at some later change.
    if (force_write || had_plain_key || !(normalised == read))
        QF_TRY_VOID(save_unlocked(config_dir, normalised));
    return normalised;
}

} // namespace

fs::path ai_config_path(fs::path const& config_dir) { return config_dir / AI_CONFIG_FILE; }

// Loading takes the lock as well because it may back up and rewrite the file.
Result<AiConfigDocument> load_ai_config(AiHost const& host, fs::path const& config_dir)
{
    return with_store_lock(ai_config_path(config_dir), [&] { return load_unlocked(host, config_dir); });
}

// Replaces the whole document, so changes saved by others since the caller's load are lost;
// change_ai_config avoids this by loading under the same lock.
Result<void> save_ai_config(fs::path const& config_dir, AiConfigDocument const& document)
{
    return with_store_lock(ai_config_path(config_dir), [&] { return save_unlocked(config_dir, document); });
}

Result<AiConfigDocument> change_ai_config(AiHost const& host, fs::path const& config_dir,
    std::function<Result<void>(AiConfigDocument&)> const& change)
{
    return with_store_lock(ai_config_path(config_dir), [&]() -> Result<AiConfigDocument> {
        auto copy = QF_TRY(load_unlocked(host, config_dir));
        // An error from the callback returns before the save, so its edits are discarded with the
        // copy. On success the document is saved even if the callback changed nothing.
        QF_TRY_VOID(change(copy));
        QF_TRY_VOID(save_unlocked(config_dir, copy));
        return copy;
    });
}

Result<AiConfigDocument> load_ai_config(AiHost const& host)
{
    auto config_dir = QF_TRY(resolve_app_config_dir());
    return load_ai_config(host, config_dir);
}

Result<AiConfigDocument> change_ai_config(
    AiHost const& host, std::function<Result<void>(AiConfigDocument&)> const& change)
{
    auto config_dir = QF_TRY(resolve_app_config_dir());
    return change_ai_config(host, config_dir, change);
}

} // namespace qf::ai
