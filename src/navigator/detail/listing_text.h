#pragma once

// What the folder listing and the drill-through listing share: a row's metadata taken from the walk, and
// the frame of their answer text ({"path":…,"entries":[rows],…members}).

#include "common/json_text.h"
#include "navigator/entries.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qf::navigator::detail {

// Sets a listing row's kind, size and time from the entry's own metadata (a link is never a folder here).
template<class Row> void set_row_meta(Row& row, EntryMeta const& meta)
{
    row.is_link = meta.is_link;
    row.is_dir = meta.is_dir && !meta.is_link;
    row.size = (meta.is_dir || meta.is_link) ? 0 : meta.size;
    row.has_modified = meta.modified_ms.has_value();
    row.modified_ms = meta.modified_ms.value_or(0);
}

// One member after the entries: a count, or a flag written as true or false.
struct ListingMember {
    std::string_view key;
    std::uint64_t value { 0 };
    bool is_flag { false };
};

// The answer as compact JSON text. The text is reserved whole from `estimate`, so it is never moved while
// it grows (a move copies all of it and touches twice the memory), and its pages are mapped ahead of the
// writing. `write_row(i, out)` writes row i by hand, the same text the writer would make (no spaces).
template<class WriteRow>
std::vector<std::uint8_t> listing_text(size_t estimate, std::string_view path, size_t count,
    WriteRow&& write_row, std::initializer_list<ListingMember> members)
{
    std::vector<std::uint8_t> text;
    text.reserve(estimate);
    TextPrefault prefault(text);
    JsonTextWriter out(text);
    out.begin_object();
    out.key("path");
    out.string(path);
    out.key("entries");
    out.begin_array();
    {
        JsonPieceBuffer rows(text);
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                rows.literal(",");
            write_row(i, rows);
            prefault.ahead();
        }
    }
    out.end_array();
    for (auto const& member : members) {
        out.key(member.key);
        if (member.is_flag)
            out.boolean(member.value != 0);
        else
            out.number(member.value);
    }
    out.end_object();
    return text;
}

} // namespace qf::navigator::detail
