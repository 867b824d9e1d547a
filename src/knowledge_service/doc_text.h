#pragma once

// The "/doc" reply read from its text: the members are found and checked on the text itself and the
// answer is written as JSON text over the reply's own bytes, with no value tree of the reply (a document
// of some megabytes took several times its size as a tree) and no second buffer of the answer's size. A
// reply that is not one object of plain members, or anything the check is not sure of, is read as a tree
// by read_doc instead, so every answer and error text is the one that reader gives.

#include "knowledge_service/client.h"

#include <cstdint>
#include <vector>

namespace qf::knowledge_service {

// The record as a serialized answer, or read_doc's refusal, or the parser's text.
TextReply read_doc_text(std::vector<std::uint8_t> text);

} // namespace qf::knowledge_service
