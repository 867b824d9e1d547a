#pragma once

// The answer order of a listing (folders first, then names as cmp_names_folded compares them, equal names
// in the order they were read), found on an index and then applied to the rows in place.

#include "navigator/detail/folder_read.h"
#include "navigator/detail/populated.h"
#include "navigator/entries.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qf::navigator::detail {

inline unsigned char fold_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The length of the longest start that the names of rows `first` to `last` share, letters folded.
template<class NameAt>
size_t shared_folded_start(std::uint32_t const* first, std::uint32_t const* last, NameAt& name_at)
{
    if (first == last)
        return 0;
    std::string_view const lead = name_at(*first);
    size_t shared = lead.size();
    for (auto const* it = first + 1; it != last && shared > 0; ++it) {
        std::string_view const name = name_at(*it);
        size_t const n = std::min(shared, name.size());
        size_t k = 0;
        while (k < n && fold_ascii(lead[k]) == fold_ascii(name[k]))
            ++k;
        shared = k;
    }
    return shared;
}

// The eight folded bytes of `name` from `at` as one number, the first byte highest; past the name's end the
// bytes are zero, below any byte of a name.
inline std::uint64_t folded_window(std::string_view name, size_t at)
{
    std::uint64_t window = 0;
    for (size_t b = 0; b < 8; ++b, ++at)
        window = (window << 8) | (at < name.size() ? fold_ascii(static_cast<unsigned char>(name[at])) : 0u);
    return window;
}

struct NameKey {
    std::uint64_t window; // eight folded bytes of the name from the depth its group is sorted at
    char const* name; // the name's bytes, read again only where the windows are equal
    std::uint32_t size;
    std::uint32_t row;
};

// Sorts the keys `first` to `last`, whose names are equal (letters folded) before `depth` and whose windows
// hold their bytes from `depth`, by name as cmp_names_folded compares them, equal names by row. The keys are
// sorted by window; a group of equal windows that all go on past them (their last byte is a name's byte,
// never the zero after an end) takes the next eight bytes of each name and is sorted again, so each name is
// read about once per eight bytes of the start it shares with its neighbours, and every comparison is one
// of two numbers beside each other instead of two names folded byte by byte. A group whose window ends
// inside its names is sorted by the rest of the names (names folded to the same text, nearly always).
inline void sort_name_keys(NameKey* first, NameKey* last, size_t depth)
{
    std::sort(first, last, [](NameKey const& a, NameKey const& b) {
        return a.window != b.window ? a.window < b.window : a.row < b.row;
    });
    for (NameKey* group = first; group != last;) {
        NameKey* end = group + 1;
        while (end != last && end->window == group->window)
            ++end;
        if (end - group > 1) {
            if ((group->window & 0xFF) != 0) {
                // The names lie apart in memory: each is asked for a few keys ahead of its reading.
                constexpr std::ptrdiff_t AHEAD = 8;
                for (NameKey* key = group; key != end; ++key) {
                    if (end - key > AHEAD)
                        __builtin_prefetch(key[AHEAD].name + depth + 8);
                    key->window = folded_window(std::string_view(key->name, key->size), depth + 8);
                }
                sort_name_keys(group, end, depth + 8);
            } else {
                std::sort(group, end, [&](NameKey const& a, NameKey const& b) {
                    std::string_view x(a.name, a.size), y(b.name, b.size);
                    int const c = cmp_names_folded(
                        x.substr(std::min(depth, x.size())), y.substr(std::min(depth, y.size())));
                    return c != 0 ? c < 0 : a.row < b.row;
                });
            }
        }
        group = end;
    }
}

// sort_name_keys over `threads` threads (this one included): the keys are first put in order of their
// windows' first two bytes (a counting sort), and the runs of whole groups of those bytes are then sorted
// each on one thread, as they fall free; a run never mixes with another, so the result is the same.
inline void sort_name_keys_spread(NameKey* keys, size_t count, size_t depth, unsigned threads)
{
    constexpr size_t GROUPS = 1 << 16;
    std::vector<size_t> at(GROUPS + 1, 0);
    for (size_t k = 0; k < count; ++k)
        ++at[(keys[k].window >> 48) + 1];
    for (size_t g = 0; g < GROUPS; ++g)
        at[g + 1] += at[g];
    std::vector<size_t> const starts = at;
    auto placed = std::make_unique_for_overwrite<NameKey[]>(count);
    for (size_t k = 0; k < count; ++k)
        placed[at[keys[k].window >> 48]++] = keys[k];
    // Runs of about an eighth of a thread's share, cut where a group ends; a group larger than that is a
    // run of its own.
    size_t const share = std::max<size_t>(count / (size_t { threads } * 8), 1);
    std::vector<size_t> runs { 0 };
    for (size_t g = 1; g <= GROUPS; ++g) {
        if (starts[g] - runs.back() >= share || (g == GROUPS && starts[g] > runs.back()))
            runs.push_back(starts[g]);
    }
    std::atomic<size_t> next { 0 };
    run_together(threads, [&](unsigned) {
        for (size_t r; (r = next.fetch_add(1, std::memory_order_relaxed)) + 1 < runs.size();)
            sort_name_keys(placed.get() + runs[r], placed.get() + runs[r + 1], depth);
    });
    std::copy(placed.get(), placed.get() + count, keys);
}

// Sorts rows `first` to `last` (their indexes) by name as cmp_names_folded compares them, equal names by
// index, on `threads` threads. The names are read from the start all of them share (folded), eight bytes
// at a time; they must stay where they are until the sort is done.
template<class NameAt>
void sort_by_name(std::uint32_t* first, std::uint32_t* last, NameAt& name_at, unsigned threads)
{
    auto const count = static_cast<size_t>(last - first);
    if (count < 2)
        return;
    size_t const shared = shared_folded_start(first, last, name_at);
    PopulatedArray<NameKey> keys(count);
    for (size_t k = 0; k < count; ++k) {
        std::string_view const name = name_at(first[k]);
        keys.emplace_back(NameKey {
            folded_window(name, shared), name.data(), static_cast<std::uint32_t>(name.size()), first[k] });
    }
    // Below a few thousand names the threads would cost more than they save.
    if (threads > 1 && count >= 8192)
        sort_name_keys_spread(keys.data(), count, shared, threads);
    else
        sort_name_keys(keys.begin(), keys.end(), shared);
    for (size_t k = 0; k < count; ++k)
        first[k] = keys[k].row;
}

// order[k] is the index of the row that goes to place k. `name_at(i)` and `is_dir_at(i)` tell row i's name
// and whether it is a folder. `threads`: how many threads the sort of a large listing may take.
template<class NameAt, class DirAt>
std::vector<std::uint32_t> listing_order(size_t count, NameAt name_at, DirAt is_dir_at, unsigned threads = 1)
{
    std::vector<std::uint32_t> order(count);
    size_t dirs = 0;
    for (size_t i = 0; i < count; ++i)
        dirs += is_dir_at(i) ? 1 : 0;
    // Folders in front, kept apart from the files, so the comparisons read only the names.
    size_t next_dir = 0, next_file = dirs;
    for (std::uint32_t i = 0; i < count; ++i)
        order[is_dir_at(i) ? next_dir++ : next_file++] = i;
    sort_by_name(order.data(), order.data() + dirs, name_at, threads);
    sort_by_name(order.data() + dirs, order.data() + count, name_at, threads);
    return order;
}

// Moves row order[k] to place k, following each cycle of the permutation once (no second list of rows).
template<class Rows> void apply_listing_order(Rows& rows, std::vector<std::uint32_t>& order)
{
    for (std::uint32_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        auto held = std::move(rows[start]);
        std::uint32_t at = start;
        while (order[at] != start) {
            auto from = order[at];
            rows[at] = std::move(rows[from]);
            order[at] = at;
            at = from;
        }
        rows[at] = std::move(held);
        order[at] = at;
    }
}

} // namespace qf::navigator::detail
