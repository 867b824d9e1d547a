#pragma once

// The "/doc" reply read in one pass from its text: the members are found and checked on the text itself
// and the answer is written from it as JSON text, with no value tree of the reply (a document of some
// megabytes took several times its size as a tree). A reply that is not one object of plain members, or
// anything the pass is not sure of, is read as a tree by read_doc instead, so every answer and error text
// is the one that reader gives.

#include "knowledge_service/client.h"

#include <string_view>

namespace qf::knowledge_service {

// The record as a serialized answer, or read_doc's refusal, or the parser's text.
TextReply read_doc_text(std::string_view text);

} // namespace qf::knowledge_service
