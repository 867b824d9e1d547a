#pragma once

// What the folder listing and the drill-through listing share: a row's metadata taken from the walk, and
// the frame of their answer text ({"path":…,"entries":[rows],…members}).

#include "common/json_scan.h"
#include "common/json_text.h"
#include "navigator/detail/folder_read.h"
#include "navigator/entries.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace qf::navigator::detail {

// What a link's target is, or why it cannot be reached, written after a row's "linkTarget" in the order
// and form the folder listing answers it.
template<class Text, class Extra> void write_link_target_details(Text& text, Extra const& extra)
{
    if (extra.link_target_kind) {
        text.literal(",\"linkTargetKind\":");
        text.string(*extra.link_target_kind);
    }
    if (extra.link_target_size) {
        text.literal(",\"linkTargetSize\":");
        text.number(*extra.link_target_size);
    }
    if (extra.link_target_error) {
        text.literal(",\"linkTargetError\":");
        text.string(*extra.link_target_error);
    }
}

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

// Writes rows `begin` to `end` at the end of `text`, each after a comma but the very first row's, mapping
// the text's reserved pages ahead of the writing.
template<class WriteRow>
void listing_rows(std::vector<std::uint8_t>& text, size_t begin, size_t end, WriteRow& write_row)
{
    TextPrefault prefault(text);
    JsonPieceBuffer rows(text);
    for (size_t i = begin; i < end; ++i) {
        if (i > 0)
            rows.literal(",");
        write_row(i, rows);
        prefault.ahead();
    }
}

inline void listing_head(JsonTextWriter& out, std::string_view path)
{
    out.begin_object();
    out.key("path");
    out.string(path);
    out.key("entries");
    out.begin_array();
}

inline void listing_tail(JsonTextWriter& out, std::initializer_list<ListingMember> members)
{
    out.end_array();
    for (auto const& member : members) {
        out.key(member.key);
        if (member.is_flag)
            out.boolean(member.value != 0);
        else
            out.number(member.value);
    }
    out.end_object();
}

// The answer as compact JSON text. The text is reserved whole from `estimate`, so it is never moved while it
// grows (a move copies all of it and touches twice the memory), and its pages are mapped ahead of the
// writing. `write_row(i, out)` writes row i by hand, the same text the writer would make (no spaces).
template<class WriteRow>
std::vector<std::uint8_t> listing_text(size_t estimate, std::string_view path, size_t count,
    WriteRow&& write_row, std::initializer_list<ListingMember> members)
{
    std::vector<std::uint8_t> text;
    text.reserve(estimate);
    JsonTextWriter out(text);
    listing_head(out, path);
    listing_rows(text, 0, count, write_row);
    listing_tail(out, members);
    return text;
}

// Whether JsonPieceBuffer::string writes the text as it is between quotes (else through the escaping
// routine); the measuring and the writing below decide the same way.
inline bool plain_json_text(std::string_view text)
{
    return json_next_special(reinterpret_cast<unsigned char const*>(text.data()), 0, text.size())
        == text.size();
}

// The calls of JsonPieceBuffer, making the same bytes, handed to Sink::put(bytes, count).
template<class Sink> class RowTextCalls {
public:
    template<size_t N> void literal(char const (&text)[N]) { sink().put(text, N - 1); }
    void string(std::string_view text)
    {
        if (plain_json_text(text)) {
            sink().put("\"", 1);
            sink().put(text.data(), text.size());
            sink().put("\"", 1);
            return;
        }
        m_scratch.clear();
        append_json_string(m_scratch, text);
        sink().put(m_scratch.data(), m_scratch.size());
    }
    void number(std::uint64_t value)
    {
        char digits[20];
        auto const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        sink().put(digits, static_cast<size_t>(end - digits));
    }
    void number_or_null(bool present, std::uint64_t value)
    {
        if (present)
            number(value);
        else
            literal("null");
    }

private:
    Sink& sink() { return static_cast<Sink&>(*this); }
    std::vector<std::uint8_t> m_scratch; // a text with something to escape, escaped before it is handed on
};

// The bytes a row's text takes (nothing is written).
class JsonSizeCounter : public RowTextCalls<JsonSizeCounter> {
public:
    void put(void const*, size_t count) { m_size += count; }
    size_t size() const { return m_size; }

private:
    size_t m_size { 0 };
};

// Writes rows' text into room made for exactly it (measured by JsonSizeCounter). Throws std::logic_error
// rather than write past the room.
class JsonSpanWriter : public RowTextCalls<JsonSpanWriter> {
public:
    JsonSpanWriter(std::uint8_t* at, std::uint8_t* end)
        : m_at(at)
        , m_end(end)
    {
    }
    void put(void const* bytes, size_t count)
    {
        if (count > static_cast<size_t>(m_end - m_at))
            throw std::logic_error("A listing's rows took more than the room measured for them");
        std::memcpy(m_at, bytes, count);
        m_at += count;
    }
    std::uint8_t* at() const { return m_at; }

private:
    std::uint8_t* m_at;
    std::uint8_t* m_end;
};

// The same text, its rows written in parts at once on a few threads (as SpreadTuning gives them) when there
// are many: each part is a run of whole groups of `align` rows. Each part's size is measured first, then
// the answer is made that long and each part written in its place, so the text is written once and never
// copied. `write_row(i, out)` is called with a JsonSizeCounter, a JsonSpanWriter or (one thread) a
// JsonPieceBuffer and must write the same calls each time and be safe for different rows at once;
// `written(i)` is called once row i is in the answer. `estimate` is the room of the text for one thread.
template<class WriteRow, class Written>
std::vector<std::uint8_t> spread_listing_text(size_t estimate, std::string_view path, size_t count,
    size_t align, SpreadTuning const& tuning, WriteRow&& write_row, Written&& written,
    std::initializer_list<ListingMember> members)
{
    size_t const groups = (count + align - 1) / std::max<size_t>(align, 1);
    unsigned const parts = static_cast<unsigned>(std::min<size_t>(spread_threads(count, tuning), groups));
    if (parts <= 1) {
        return listing_text(
            estimate, path, count,
            [&](size_t i, JsonPieceBuffer& out) {
                write_row(i, out);
                written(i);
            },
            members);
    }
    std::vector<size_t> bounds(parts + 1, count);
    for (unsigned p = 0; p < parts; ++p)
        bounds[p] = std::min(count, groups * p / parts * align);
    std::vector<size_t> sizes(parts, 0);
    run_together(parts, [&](unsigned p) {
        JsonSizeCounter counter;
        for (size_t i = bounds[p]; i < bounds[p + 1]; ++i) {
            if (i > 0)
                counter.literal(",");
            write_row(i, counter);
        }
        sizes[p] = counter.size();
    });
    std::vector<size_t> starts(parts + 1, 0);
    for (unsigned p = 0; p < parts; ++p)
        starts[p + 1] = starts[p] + sizes[p];
    std::vector<std::uint8_t> text;
    text.reserve(2 * path.size() + 128 + starts[parts] + 32 * members.size());
    JsonTextWriter out(text);
    listing_head(out, path);
    size_t const head = text.size();
    // The first write to a fresh page costs far more than the writing itself (above all in a virtual
    // machine), and making the text long enough writes zeros over all of it on one thread. So each part's
    // room, reserved but not yet in the text, is first touched by its own thread: the bytes of reserved
    // storage are plain bytes of the allocation, and the zeros written into the text afterwards then go to
    // pages that are there already.
    run_together(parts, [&](unsigned p) { std::memset(text.data() + head + starts[p], 0, sizes[p]); });
    text.resize(head + starts[parts]);
    run_together(parts, [&](unsigned p) {
        JsonSpanWriter rows(text.data() + head + starts[p], text.data() + head + starts[p + 1]);
        for (size_t i = bounds[p]; i < bounds[p + 1]; ++i) {
            if (i > 0)
                rows.literal(",");
            write_row(i, rows);
            written(i);
        }
        if (rows.at() != text.data() + head + starts[p + 1])
            throw std::logic_error("A listing's rows did not fill the room measured for them");
    });
    listing_tail(out, members);
    return text;
}

} // namespace qf::navigator::detail
