#pragma once

// The answer order of a listing (folders first, then names as cmp_names_folded compares them, equal names
// in the order they were read), found on an index and then applied to the rows in place.

#include "navigator/detail/populated.h"
#include "navigator/entries.h"

#include <algorithm>
#include <cstdint>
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

// Sorts rows `first` to `last` (their indexes) by name as cmp_names_folded compares them, equal names by
// index. Each row's key holds the eight folded bytes after the start all the names share, as one number
// (a name that ends there is padded with zero bytes, below any byte of a name), so nearly every one of the
// n log n comparisons is one compare of two numbers beside each other; only rows whose eight bytes are
// the same compare the rest of their names.
template<class NameAt> void sort_by_name(std::uint32_t* first, std::uint32_t* last, NameAt& name_at)
{
    auto const count = static_cast<size_t>(last - first);
    if (count < 2)
        return;
    size_t const shared = shared_folded_start(first, last, name_at);
    struct Key {
        std::uint64_t window;
        std::uint32_t row;
    };
    PopulatedArray<Key> keys(count);
    for (size_t k = 0; k < count; ++k) {
        std::string_view const name = name_at(first[k]);
        std::uint64_t window = 0;
        for (size_t b = 0; b < 8; ++b) {
            auto const at = shared + b;
            window = (window << 8) | (at < name.size() ? fold_ascii(name[at]) : 0u);
        }
        keys.emplace_back(Key { window, first[k] });
    }
    size_t const rest = shared + 8;
    std::sort(keys.begin(), keys.end(), [&](Key const& a, Key const& b) {
        if (a.window != b.window)
            return a.window < b.window;
        std::string_view x = name_at(a.row), y = name_at(b.row);
        int const c
            = cmp_names_folded(x.substr(std::min(rest, x.size())), y.substr(std::min(rest, y.size())));
        return c != 0 ? c < 0 : a.row < b.row;
    });
    for (size_t k = 0; k < count; ++k)
        first[k] = keys[k].row;
}

// order[k] is the index of the row that goes to place k. `name_at(i)` and `is_dir_at(i)` tell row i's name
// and whether it is a folder.
template<class NameAt, class DirAt>
std::vector<std::uint32_t> listing_order(size_t count, NameAt name_at, DirAt is_dir_at)
{
    std::vector<std::uint32_t> order(count);
    size_t dirs = 0;
    for (size_t i = 0; i < count; ++i)
        dirs += is_dir_at(i) ? 1 : 0;
    // Folders in front, kept apart from the files, so the comparisons read only the names.
    size_t next_dir = 0, next_file = dirs;
    for (std::uint32_t i = 0; i < count; ++i)
        order[is_dir_at(i) ? next_dir++ : next_file++] = i;
    sort_by_name(order.data(), order.data() + dirs, name_at);
    sort_by_name(order.data() + dirs, order.data() + count, name_at);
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
