#pragma once

// The knowledge service's replies read strictly into the client's records and written back in their
// fixed member order, and the checks made on arguments before anything is sent. Readers answer the
// written record, or the reader's description of the first problem as the error.

#include "common/json.h"
#include "common/result.h"

#include <string_view>

namespace qf::knowledge_service {

// "/search": {hits, refs, total, mode, index, root}.
Result<Json> read_search_response(Json const& value);
// The answer of a search whose query is empty: nothing is asked of the service.
Json empty_search_response();

// "/doc": {ok, path, root, content}.
Result<Json> read_doc(Json const& value);

// "/vault/status", "/vault/unlock", "/vault/lock": {ok, window, mapExists}.
Result<Json> read_vault_status(Json const& value);
// "/vault/reveal": {name, label, sensitivity, masked, value}.
Result<Json> read_vault_reveal(Json const& value);

// A document path the service may be asked for: 1 to 1,024 bytes, no NUL, no colon, not rooted, and no
// ".." piece between "/" or "\".
bool is_index_relative_path(std::string_view path);

// "[REDACTED:<label>:<hash8>]" exactly: label of ASCII letters, digits, "-" and "_"; hash lower-case hex.
bool is_vault_entry(std::string_view text);

} // namespace qf::knowledge_service
