#pragma once

// The answer order of a listing (folders first, then names as cmp_names_folded compares them, equal names
// in the order they were read), found on an index and then applied to the rows in place.

#include "navigator/entries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qf::navigator::detail {

// order[k] is the index of the row that goes to place k. `name_at(i)` and `is_dir_at(i)` tell row i's name
// and whether it is a folder. The names are folded once into one text beside the index, so each of the
// n log n comparisons is one memcmp of neighbouring bytes instead of folding both names byte by byte.
template<class NameAt, class DirAt>
std::vector<std::uint32_t> listing_order(size_t count, NameAt name_at, DirAt is_dir_at)
{
    std::vector<std::uint32_t> order(count);
    size_t dirs = 0, total = 0;
    for (size_t i = 0; i < count; ++i) {
        dirs += is_dir_at(i) ? 1 : 0;
        total += std::string_view(name_at(i)).size();
    }
    // Folders in front, kept apart from the files, so the comparisons read only the names.
    size_t next_dir = 0, next_file = dirs;
    for (std::uint32_t i = 0; i < count; ++i)
        order[is_dir_at(i) ? next_dir++ : next_file++] = i;
    auto const dir_end = order.begin() + static_cast<std::ptrdiff_t>(dirs);
    if (total >= UINT32_MAX) {
        auto before = [&](std::uint32_t a, std::uint32_t b) {
            int c = cmp_names_folded(name_at(a), name_at(b));
            return c != 0 ? c < 0 : a < b;
        };
        std::sort(order.begin(), dir_end, before);
        std::sort(dir_end, order.end(), before);
        return order;
    }
    struct Key {
        std::uint32_t offset; // of the folded name in `folded`
        std::uint32_t size;
    };
    std::string folded;
    folded.reserve(total);
    std::vector<Key> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string_view name = name_at(i);
        auto const offset = folded.size();
        keys.push_back(Key { static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(name.size()) });
        folded.append(name);
        for (size_t k = offset; k < folded.size(); ++k) {
            if (folded[k] >= 'A' && folded[k] <= 'Z')
                folded[k] = static_cast<char>(folded[k] - 'A' + 'a');
        }
    }
    auto before = [&](std::uint32_t a, std::uint32_t b) {
        auto const& x = keys[a];
        auto const& y = keys[b];
        int c = std::memcmp(folded.data() + x.offset, folded.data() + y.offset, std::min(x.size, y.size));
        if (c != 0)
            return c < 0;
        return x.size != y.size ? x.size < y.size : a < b;
    };
    std::sort(order.begin(), dir_end, before);
    std::sort(dir_end, order.end(), before);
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
