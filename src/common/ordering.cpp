/*
 * Orders two byte strings with A to Z folded to lower case; when one is a prefix of the other the
 * shorter sorts first, so "ab" comes before "ABC".
 */
#include "common/ordering.h"

#include <algorithm>

namespace qf {

bool cmp_ignore_ascii_case(std::string_view a, std::string_view b)
{
    auto fold = [](char c) -> unsigned char {
        auto u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
    };
    auto const common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        auto x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

} // namespace qf
