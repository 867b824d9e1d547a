#pragma once

// Sorts-before predicates that fold only ASCII letters; other bytes (UTF-8 included) compare unsigned.
// Names differing only in ASCII case are equivalent, so a stable sort keeps their input order.

#include <string_view>

namespace qf {

bool cmp_ignore_ascii_case(std::string_view a, std::string_view b);

// The same predicate on one text field of two records, chosen by a projection.
template<class Projection> auto cmp_name_ignore_ascii_case(Projection projection)
{
    return [projection](
               auto const& x, auto const& y) { return cmp_ignore_ascii_case(projection(x), projection(y)); };
}

} // namespace qf
