#pragma once

// The knowledge commands without the IPC layer: search, one document and the vault. Each answers the
// record to send back or the error record; nothing is cached between calls. Every exchange goes over `link`.

#include "knowledge_service/client.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qf::platform {
class ShellClipboardAdapter;
}

namespace qf::knowledge_service {

using Outcome = RequestResult;

Outcome search(ServiceLink const& link, std::string const& query, std::optional<std::uint32_t> topk,
    std::optional<std::string> const& dedup);
Outcome read_document(ServiceLink const& link, std::string const& path);

Outcome vault_status(ServiceLink const& link);
Outcome vault_lock(ServiceLink const& link);
Outcome vault_unlock(ServiceLink const& link, std::optional<std::uint32_t> ttl, bool confirm);
Outcome vault_reveal(ServiceLink const& link, std::string const& entry);
// Reveals, then puts the value on the clipboard (null: no clipboard on this host); answers no secret.
Outcome vault_copy(
    ServiceLink const& link, std::string const& entry, platform::ShellClipboardAdapter* clipboard);

// The count sent to "/search": 12 when not given, else clamped to 1..50.
std::uint32_t search_count(std::optional<std::uint32_t> topk);
// The unlock window sent to "/vault/unlock": 600 when not given, else clamped to 1..3600.
std::uint32_t unlock_ttl(std::optional<std::uint32_t> ttl);

} // namespace qf::knowledge_service
