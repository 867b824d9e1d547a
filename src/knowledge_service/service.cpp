/*
 * Carries out the search, document and vault commands by checking arguments, building a JSON body
 * and sending it over the link. Most commands go through exchange, which pairs the request with a
 * reader from the records code; the document command has its reply read from text instead.
 * Arguments refused here answer status 400 before anything is sent, and replies that cannot be
 * used answer status 0. vault_copy builds on vault_reveal and strips the secret from what it
 * returns.
 */
#include "knowledge_service/service.h"

#include "common/json_full.h"
#include "common/text.h"
#include "knowledge_service/doc_text.h"
#include "knowledge_service/records.h"
#include "platform/shell_clipboard.h"

#include <algorithm>

namespace qf::knowledge_service {

namespace {

// Covers searches as well as single documents; the vault calls have their own limit below.
constexpr std::chrono::seconds DOCUMENT_TIMEOUT { 8 };
constexpr std::chrono::seconds VAULT_TIMEOUT { 15 };

Outcome failure(std::string code, std::string reason, std::uint16_t status)
{
    Outcome out;
    out.error = { std::move(code), std::move(reason), status };
    return out;
}

Outcome success(Json value)
{
    Outcome out;
    out.value = std::move(value);
    return out;
}

// Sends, then reads the reply with reader; a reply the reader refuses is "bad_response" with status 0.
template<class Reader>
Outcome exchange(ServiceLink const& link, std::string_view path, Json const& body,
    std::chrono::seconds timeout, Reader reader)
{
    // A failed request is handed back unchanged, so the code and status set by the client reach
    // the caller.
    auto reply = knowledge_service_request(link, path, body, timeout);
    if (!reply.ok())
        return reply;
    // The reader's text is kept behind the path, as in "unexpected /search payload: missing field
    // `path` at `hits[0]`".
    auto record = reader(*reply.value);
    if (!record)
        return failure(
            "bad_response", "unexpected " + std::string(path) + " payload: " + record.error().message, 0);
    return success(std::move(record).value());
}

} // namespace

// An explicit 0 does not count as "not given": it becomes 1, and 80 becomes 50.
std::uint32_t search_count(std::optional<std::uint32_t> topk)
{
    if (!topk)
        return 12;
    return std::clamp<std::uint32_t>(*topk, 1, 50);
}

// As with the search count, 0 turns into 1 and not into the default; 7200 becomes 3600.
std::uint32_t unlock_ttl(std::optional<std::uint32_t> ttl)
{
    if (!ttl)
        return 600;
    return std::clamp<std::uint32_t>(*ttl, 1, 3600);
}

Outcome search(ServiceLink const& link, std::string const& query, std::optional<std::uint32_t> topk,
    std::optional<std::string> const& dedup)
{
    auto trimmed = trim_unicode_space(query);
    // A query of nothing but white space counts as empty and costs no request.
    if (trimmed.empty())
        return success(empty_search_response());
    Json body = Json::object();
    // "file" is the one value passed on; with any other the member is left out of the body and the
    // search still runs.
    if (dedup && *dedup == "file")
        body["dedup"] = "file";
    body["query"] = std::string(trimmed);
    body["topk"] = search_count(topk);
    return exchange(link, "/search", body, DOCUMENT_TIMEOUT, read_search_response);
}

Outcome read_document(ServiceLink const& link, std::string const& path)
{
    auto trimmed = trim_unicode_space(path);
    // The check and the request use the same trimmed text, so what was checked is what is sent. A
    // blank path trims to nothing and is refused here.
    if (!is_index_relative_path(trimmed))
        return failure("invalid_path", "path 必须是索引根内的相对路径（不含 .. / 盘符 / 绝对路径）", 400);
    Json body = Json::object();
    body["path"] = std::string(trimmed);
    // A document can be large: read from the reply's text in one pass.
    return knowledge_service_request_read(
        link, "/doc", body, DOCUMENT_TIMEOUT, read_doc_text, [](Error const& refusal) {
            // Words a refusal the way exchange does, because this reply does not pass through it.
            return KnowledgeError { "bad_response", "unexpected /doc payload: " + refusal.message, 0 };
        });
}

Outcome vault_status(ServiceLink const& link)
{
    return exchange(link, "/vault/status", Json::object(), VAULT_TIMEOUT, read_vault_status);
}

Outcome vault_lock(ServiceLink const& link)
{
    // Lock, unlock and status answer the same record, so one reader serves all three.
    return exchange(link, "/vault/lock", Json::object(), VAULT_TIMEOUT, read_vault_status);
}

Outcome vault_unlock(ServiceLink const& link, std::optional<std::uint32_t> ttl, bool confirm)
{
    // Stops before the link is touched, which is why the body below can state `confirm` as a
    // constant.
    if (!confirm)
        return failure("confirm_required", "unlock 必须经用户确认（confirm=true）", 400);
    Json body = Json::object();
    body["confirm"] = true;
    body["ttl"] = unlock_ttl(ttl);
    return exchange(link, "/vault/unlock", body, VAULT_TIMEOUT, read_vault_status);
}

Outcome vault_reveal(ServiceLink const& link, std::string const& entry)
{
    // The entry is not trimmed, so a leading or trailing space refuses it.
    if (!is_vault_entry(entry))
        return failure("invalid_entry", "entry 必须形如 [REDACTED:<label>:<hash8>]", 400);
    Json body = Json::object();
    body["entry"] = entry;
    return exchange(link, "/vault/reveal", body, VAULT_TIMEOUT, read_vault_reveal);
}

Outcome vault_copy(
    ServiceLink const& link, std::string const& entry, platform::ShellClipboardAdapter* clipboard)
{
    auto revealed = vault_reveal(link, entry);
    if (!revealed.ok())
        return revealed;
    auto& record = *revealed.value;
    // The reveal reader writes `value` in every record, with null for an absent one, so this test
    // covers a reply without the secret.
    if (!record["value"].is_string())
        return failure("backend", "reveal response missing value", 0);
    // Refers into `revealed`, which has to stay alive and unchanged until the clipboard write is
    // done.
    auto const& value = record["value"].get_ref<std::string const&>();
    if (value.empty())
        return failure("clipboard_failed", "refusing to write empty text to clipboard", 0);
    if (!clipboard)
        return failure("clipboard_failed", "Cannot open the display for the clipboard", 0);
    if (auto written = clipboard->write_text(value); !written)
        return failure("clipboard_failed", written.error().message, 0);
    // Built member by member and not copied from `record`, so that `value` stays out of the
    // answer.
    Json out = Json::object();
    out["name"] = record["name"];
    out["label"] = record["label"];
    out["sensitivity"] = record["sensitivity"];
    out["masked"] = record["masked"];
    out["copied"] = true;
    return success(std::move(out));
}

} // namespace qf::knowledge_service
