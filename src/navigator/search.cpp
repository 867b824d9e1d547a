/*
 * Searches a folder tree for entries that fit a typed query. search_walk resolves the root, lets
 * parse_search_query split the text into name terms and filters, and then runs each walked item
 * through stages of rising cost: NameTest on the listing alone, load_meta for what passes,
 * entry_matches for sizes and dates, and last the full path and link target. The item is filled in
 * along the way, so the stages must keep this order. Names and terms are compared in lower case,
 * and limits on visits and hits bound the walk and set the truncated mark.
 */
#include "navigator/search.h"

#include "common/json_full.h"
#include "common/text.h"
#include "navigator/host.h"
#include "navigator/unicode_text.h"
#include "navigator/walker.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <utility>

namespace qf::navigator {

namespace {

// Dates are whole UTC days in milliseconds since 1970: parse_date_value rounds down to multiples
// of this, and entry_matches adds it to get the end of a day.
constexpr std::int64_t DAY_MS = 86400000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal floating-point forms: sign, digits with a fraction, an exponent; or the infinity and
// not-a-number words.
bool is_float_text(std::string_view text)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    auto word = ascii_lower(text.substr(i));
    if (word == "inf" || word == "infinity" || word == "nan")
        return true;
    // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." alone
    // does not.
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exp = 0;
        while (i < text.size() && is_digit(text[i]))
            ++i, ++exp;
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" fail.
        if (exp == 0)
            return false;
    }
    // Anything left over makes the whole text invalid, as in "12x".
    return i == text.size();
}

// Decimal digits with an optional leading "+".
std::optional<std::int64_t> parse_date_number(std::string_view text)
{
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    // Twelve digits reach at most 999999999999, so the sum below cannot overflow; the caller
    // narrows the range further.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Brings the accepted words to the two spellings that kinds are compared with. For "type:" a
// nullopt means that the word is a file extension instead.
std::optional<std::string> kind_word(std::string const& value)
{
    if (value == "dir" || value == "folder" || value == "directory")
        return "dir";
    if (value == "file")
        return "file";
    return std::nullopt;
}

// The entry's value stands on the left and the query's number on the right, so "size:>5" asks for
// value > 5.
bool compare(CompareOp op, std::uint64_t value, std::uint64_t n)
{
    switch (op) {
    case CompareOp::Equal:
        return value == n;
    case CompareOp::Greater:
        return value > n;
    case CompareOp::GreaterOrEqual:
        return value >= n;
    case CompareOp::Less:
        return value < n;
    case CompareOp::LessOrEqual:
        return value <= n;
    }
    return false;
}

} // namespace

// Splits a leading operator from its operand: ">= 5" gives GreaterOrEqual and "5", while a bare
// "5" means Equal.
std::pair<CompareOp, std::string> parse_compare_op(std::string_view value)
{
    struct Prefix {
        std::string_view text;
        CompareOp op;
    };
    // The two-character operators must come first; otherwise ">=5" would match ">" and leave "=5",
    // which is no number.
    static constexpr Prefix prefixes[]
        = { { ">=", CompareOp::GreaterOrEqual }, { "<=", CompareOp::LessOrEqual },
              { ">", CompareOp::Greater }, { "<", CompareOp::Less }, { "=", CompareOp::Equal } };
    for (auto const& prefix : prefixes) {
        if (value.starts_with(prefix.text))
            return { prefix.op, std::string(trim_unicode_space(value.substr(prefix.text.size()))) };
    }
    return { CompareOp::Equal, std::string(trim_unicode_space(value)) };
}

// Days from 1970-01-01 to a Gregorian date, negative before it. Years are counted from March so
// that a leap day falls at the end. For 1970-01-01, y is 1969, era 4, yoe 369, mp 10, doy 306 and
// doe 135080; 4 * 146097 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int32_t year, unsigned month, unsigned day)
{
    std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted by 399 to round down. This
    // keeps yoe within 0 to 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    auto yoe = static_cast<std::int64_t>(y - era * 400);
    std::int64_t mp = (static_cast<std::int64_t>(month) + 9) % 12;
    // Gives the days before a month counted from March: April, mp 1, gives 155 / 5 = 31, the
    // length of March.
    std::int64_t doy = (153 * mp + 2) / 5 + static_cast<std::int64_t>(day) - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Decodes into code points so that "?" in a pattern stands for one character and not one byte. The
// bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
std::u32string to_u32(std::string_view utf8)
{
    std::u32string out;
    // The lead-byte cases below do no checking of their own and rely on this step having replaced
    // malformed sequences.
    auto text = to_valid_utf8(utf8);
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else {
            cp = c & 0x07;
            len = 4;
        }
        for (size_t k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The pattern has to cover the whole text. With "abcb" and "*b", the star first lets "b" match at
// index 1; "c" is then left over, so matching resumes behind the star one character further on
// until the last "b" ends both. Only the latest star needs remembering, since moving an earlier
// one could not make more of the text available to it.
bool wildcard_match(std::u32string_view text, std::u32string_view pattern)
{
    // Greedy matching with one remembered star: the same answers as trying every split, in linear passes.
    size_t t = 0, p = 0;
    size_t star = std::u32string_view::npos, resume = 0;
    while (t < text.size()) {
        // The star is excluded here so that a literal "*" in the text does not use up the
        // pattern's star as an ordinary character.
        if (p < pattern.size() && pattern[p] != U'*' && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = t;
        } else if (star != std::u32string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, and stars may stand for nothing, so the trailing ones are skipped.
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

// Reads a size with an optional unit of 1024 steps; commas and underscores are dropped as digit
// grouping. "1.5MB" gives 1.5 * 1048576 = 1572864 and "1,024" gives 1024. Text that is no size
// gives nullopt.
std::optional<std::uint64_t> parse_size_value(std::string_view raw)
{
    std::string value;
    for (char c : unicode_lower(raw)) {
        if (c != '_')
            value += c;
    }
    std::string cleaned;
    for (char c : value) {
        if (c != ',')
            cleaned += c;
    }
    if (cleaned.empty())
        return std::nullopt;
    double multiplier = 1;
    std::string_view number = cleaned;
    if (cleaned == "b") {
        // The two-letter units are tested before the plain "b"; the other way round "5kb" would be
        // cut to "5k" and refused.
        number = {};
    } else if (cleaned.ends_with("gb") || cleaned.ends_with("mb") || cleaned.ends_with("kb")) {
        auto unit = cleaned[cleaned.size() - 2];
        multiplier = unit == 'g' ? 1073741824.0 : unit == 'm' ? 1048576.0 : 1024.0;
        number.remove_suffix(2);
    } else if (cleaned.ends_with("b")) {
        number.remove_suffix(1);
    }
    auto trimmed = std::string(trim_unicode_space(number));
    // strtod stops quietly at the first character it cannot use and also reads hexadecimal, so the
    // form is checked beforehand.
    if (trimmed.empty() || !is_float_text(trimmed))
        return std::nullopt;
    double parsed = std::strtod(trimmed.c_str(), nullptr);
    // Refuses the infinity and not-a-number words that is_float_text lets through, as well as
    // numbers too large for a double, such as "1e999".
    if (!std::isfinite(parsed) || parsed < 0)
        return std::nullopt;
    double bytes = std::round(parsed * multiplier);
    // The bound is 2^64. Converting a double that large to a 64-bit integer is undefined, so it is
    // capped first.
    if (bytes >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

// Gives the first millisecond of the named UTC day. With now_ms at 1700000000000, "today" is day
// 19675 and gives 1699920000000; "yesterday" gives 86400000 less.
std::optional<std::int64_t> parse_date_value(std::string_view raw, std::int64_t now_ms)
{
    auto value = unicode_lower(raw);
    if (value == "today" || value == "yesterday") {
        auto at = value == "today" ? now_ms : now_ms - DAY_MS;
        // The division below rounds toward zero, which would land on the wrong day for times
        // before 1970, so these are refused.
        if (at < 0)
            return std::nullopt;
        return (at / DAY_MS) * DAY_MS;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = value;
    for (;;) {
        auto dash = rest.find('-');
        parts.push_back(rest.substr(0, dash));
        if (dash == std::string_view::npos)
            break;
        rest.remove_prefix(dash + 1);
    }
    // The split is on every dash, so a negative year produces an extra empty part and is refused
    // here.
    if (parts.size() != 3)
        return std::nullopt;
    auto year = parse_date_number(parts[0]);
    auto month = parse_date_number(parts[1]);
    auto day = parse_date_number(parts[2]);
    // A parsed number can have twelve digits, so the ranges have to be checked before the casts
    // below narrow it.
    if (!year || *year > std::numeric_limits<std::int32_t>::max() || !month || *month < 1 || *month > 12
        || !day || *day < 1 || *day > 31)
        return std::nullopt;
    auto days = days_from_civil(
        static_cast<std::int32_t>(*year), static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // A year within the 32-bit range can still lie too far ahead for milliseconds in 64 bits; such
    // dates are capped instead of overflowing.
    if (days > std::numeric_limits<std::int64_t>::max() / DAY_MS)
        return std::numeric_limits<std::int64_t>::max();
    return days * DAY_MS;
}

// "report size:>=10mb ext:.PDF" gives the term "report", a size of at least 10485760 and the
// extension "pdf". A known key with an unusable value, such as "size:abc", adds no filter and no
// term.
SearchQuery parse_search_query(std::string_view trimmed_query, std::int64_t now_ms)
{
    SearchQuery query;
    for (auto& token : split_unicode_space(trimmed_query)) {
        auto colon = token.find(':');
        // Tokens with nothing before or after the first colon, and those with a single letter
        // before it, as in "c:\docs", are searched for as text.
        bool term = colon == std::string::npos || colon == 0 || colon + 1 == token.size()
            || (colon == 1 && std::isalpha(static_cast<unsigned char>(token[0])));
        if (term) {
            query.terms.push_back(std::move(token));
            continue;
        }
        auto key = unicode_lower(token.substr(0, colon));
        // A view into `token`, so the token must not be moved away while `value` is still in use.
        std::string_view value = std::string_view(token).substr(colon + 1);
        if (key == "ext" || key == "type") {
            // Leading dots go because name_extension returns the part after the dot; if nothing
            // remains, the token is dropped.
            while (!value.empty() && value.front() == '.')
                value.remove_prefix(1);
            auto lower = unicode_lower(value);
            if (lower.empty())
                continue;
            if (auto kind = kind_word(lower))
                query.kinds.push_back(*kind);
            else
                query.extensions.push_back(lower);
        } else if (key == "kind") {
            if (auto kind = kind_word(unicode_lower(value)))
                query.kinds.push_back(*kind);
        } else if (key == "size") {
            auto [op, rest] = parse_compare_op(value);
            if (auto bytes = parse_size_value(rest))
                query.sizes.emplace_back(op, *bytes);
        } else if (key == "date" || key == "modified" || key == "datemodified") {
            auto [op, rest] = parse_compare_op(value);
            if (auto start = parse_date_value(rest, now_ms))
                query.dates.emplace_back(op, *start);
        } else {
            // An unknown key is not an error: the whole token, colon included, becomes a name
            // term.
            query.terms.push_back(std::move(token));
        }
    }
    return query;
}

// Only the last dot counts: "a.tar.gz" gives "gz". A name whose only dot comes first, like
// ".profile", has no extension, and "name." has an empty one.
std::optional<std::string_view> name_extension(std::string_view name)
{
    if (name == "..")
        return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

// The groups are joined by "and", and an empty group lets everything through. Within kinds or
// extensions one hit is enough, while each size, date and name term must hold. `lower_name` must
// already be in lower case.
bool entry_matches(SearchQuery const& query, NavEntry const& entry, std::string const& lower_name)
{
    if (!query.kinds.empty()) {
        bool any = false;
        for (auto const& kind : query.kinds)
            any = any || kind == entry.kind;
        if (!any)
            return false;
    }
    if (!query.extensions.empty()) {
        if (entry.kind == "dir")
            return false;
        auto ext = name_extension(entry.name);
        auto lower = ext ? unicode_lower(*ext) : std::string();
        bool any = false;
        for (auto const& wanted : query.extensions)
            any = any || (ext && wanted == lower);
        if (!any)
            return false;
    }
    for (auto const& [op, n] : query.sizes) {
        if (!compare(op, entry.size, n))
            return false;
    }
    if (!query.dates.empty()) {
        // An entry without a modification time fails any date filter, even "<".
        if (!entry.modified_ms)
            return false;
        auto m = static_cast<std::int64_t>(std::min<std::uint64_t>(
            *entry.modified_ms, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        for (auto const& [op, s] : query.dates) {
            // A date stands for the whole day from s up to but not including e. For 2024-01-05, s
            // is 1704412800000 and e is 1704499200000. The cap keeps the addition from
            // overflowing.
            auto e = s > std::numeric_limits<std::int64_t>::max() - DAY_MS
                ? std::numeric_limits<std::int64_t>::max()
                : s + DAY_MS;
            bool ok = false;
            // Operators work on whole days: ">" starts at the next day and "<=" includes the named
            // one, so both use e, while ">=" and "<" turn on s.
            switch (op) {
            case CompareOp::Equal:
                ok = s <= m && m < e;
                break;
            case CompareOp::Greater:
                ok = m >= e;
                break;
            case CompareOp::GreaterOrEqual:
                ok = m >= s;
                break;
            case CompareOp::Less:
                ok = m < s;
                break;
            case CompareOp::LessOrEqual:
                ok = m < e;
                break;
            }
            if (!ok)
                return false;
        }
    }
    for (auto const& term : query.terms) {
        auto lower_term = unicode_lower(term);
        // A term with a wildcard must fit the whole name and a plain one may occur anywhere:
        // "rep*" finds "report" but not "my report", while "rep" finds both.
        if (lower_term.find_first_of("*?") != std::string::npos) {
            if (!wildcard_match(to_u32(lower_name), to_u32(lower_term)))
                return false;
        } else if (lower_name.find(lower_term) == std::string::npos) {
            return false;
        }
    }
    return true;
}

namespace {

// The name part of a query (kind, extension and name terms), made ready once for a walk: the terms are
// lowered and their patterns decoded here rather than for every entry. Answers as entry_matches does.
class NameTest {
public:
    explicit NameTest(SearchQuery const& query)
        : m_kinds(query.kinds)
        , m_extensions(query.extensions)
    {
        for (auto const& term : query.terms) {
            Term ready;
            ready.lower = unicode_lower(term);
            ready.wildcard = ready.lower.find_first_of("*?") != std::string::npos;
            if (ready.wildcard)
                ready.pattern = to_u32(ready.lower);
            m_any_wildcard = m_any_wildcard || ready.wildcard;
            m_terms.push_back(std::move(ready));
        }
    }

    // `name` is valid UTF-8 and `lower_name` its lower-case form.
    bool passes(bool is_dir, std::string_view name, std::string const& lower_name)
    {
        // Anything not flagged as a directory counts as "file" here.
        if (!m_kinds.empty()) {
            std::string_view const kind = is_dir ? "dir" : "file";
            bool any = false;
            for (auto const& wanted : m_kinds)
                any = any || wanted == kind;
            if (!any)
                return false;
        }
        if (!m_extensions.empty()) {
            if (is_dir)
                return false;
            auto ext = name_extension(name);
            if (!ext)
                return false;
            auto lower = unicode_lower(*ext);
            bool any = false;
            for (auto const& wanted : m_extensions)
                any = any || wanted == lower;
            if (!any)
                return false;
        }
        // The name is decoded once for all wildcard terms, and not at all when there are none.
        if (m_any_wildcard)
            m_name_chars = to_u32(lower_name);
        for (auto const& term : m_terms) {
            if (term.wildcard ? !wildcard_match(m_name_chars, term.pattern)
                              : lower_name.find(term.lower) == std::string::npos)
                return false;
        }
        return true;
    }

private:
    struct Term {
        std::string lower;
        std::u32string pattern; // for a term with wildcards
        bool wildcard { false };
    };
    std::vector<std::string> m_kinds;
    std::vector<std::string> m_extensions;
    std::vector<Term> m_terms;
    bool m_any_wildcard { false };
    // Scratch space rewritten by passes(), which is therefore not const; one object must not serve
    // two walks at the same time.
    std::u32string m_name_chars; // the lowered name decoded, for the wildcard terms
};

// The lower-case form of a name into `out`, reusing its memory for the common plain ASCII name.
void lower_into(std::string_view name, std::string& out)
{
    // A single byte outside ASCII sends the whole name to unicode_lower. The loop variable is
    // unsigned because plain char may be signed, and the comparison with 0x80 would then never
    // hold.
    for (unsigned char c : name) {
        if (c >= 0x80) {
            out = unicode_lower(name);
            return;
        }
    }
    out.assign(name);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

} // namespace

// An unusable root is returned as an error. A blank query is not one: it gives the resolved path
// with no entries and walks nothing.
Result<NavSearchResult> search_walk(
    NavigatorHost const& host, std::string const& path, std::string const& query_text, bool show_hidden)
{
    auto [root, normalized] = QF_TRY(walk_root(host, path));
    NavSearchResult result;
    result.path = std::move(normalized);
    result.query = std::string(trim_unicode_space(query_text));
    if (result.query.empty())
        return result;
    // The clock is read once, so "today" means the same day throughout the walk even if midnight
    // passes.
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                      .count();
    auto query = parse_search_query(result.query, now_ms);
    // Terms are lowered once here; entry_matches (for the size and date filters) lowers them as it goes.
    SearchQuery lowered = query;
    for (auto& term : lowered.terms)
        term = unicode_lower(term);

    // The kind, the extension and the name terms are decided from the folder's listing alone; only the
    // entries that pass them have their metadata read, for the size and date filters and the answer.
    NameTest by_name(lowered);
    // Without size or date filters NameTest has already decided everything, and entry_matches is
    // skipped.
    bool const by_meta = !lowered.sizes.empty() || !lowered.dates.empty();

    WalkOptions options;
    options.skip_hidden = show_hidden ? nullptr : &host.files;
    options.mark_hidden = show_hidden ? &host.files : nullptr;
    // Items arrive without their metadata or full path being assured, so load_meta and path_of
    // have to be called before either is used.
    options.lazy_meta = true;
    options.lazy_paths = true;
    Walker walker(root, options);
    WalkItem item;
    std::uint64_t visits = 0;
    std::string valid_name; // the name made valid UTF-8, where its bytes are not
    std::string lower_name;
    while (walker.next(item)) {
        // Tested before counting, so a tree with exactly the limit's number of items is not marked
        // truncated. Items skipped below count as visits too.
        if (visits >= SEARCH_VISIT_LIMIT) {
            result.truncated = true;
            break;
        }
        ++visits;
        // With neither metadata nor a type from the listing, it is unknown whether the item is a
        // folder, so it cannot be tested.
        if (item.is_error || (!item.meta && item.type == 0))
            continue;
        std::string_view name = item.name;
        if (!is_valid_utf8(name)) {
            valid_name = to_valid_utf8(name);
            name = valid_name;
        }
        lower_into(name, lower_name);
        if (!by_name.passes(item.type == S_IFDIR, name, lower_name))
            continue;
        if (!walker.load_meta(item))
            continue; // vanished since the folder was read
        NavEntry entry;
        entry.name = std::string(name);
        fill_from_meta(entry, *item.meta);
        entry.hidden = item.hidden;
        if (by_meta && !entry_matches(lowered, entry, lower_name))
            continue;
        // The path is built only for hits. The system path is kept beside its text form, because
        // to_valid_utf8 may replace bytes and the result would no longer name the file; the link
        // lookup uses the former.
        auto entry_path = walker.path_of(item);
        entry.path = host.normalize_path(to_valid_utf8(path_to_utf8(entry_path)));
        if (entry.is_link || has_lnk_suffix(item.name)) {
            if (auto info = resolve_link_target(entry_path))
                set_link_target(entry, std::move(*info));
        }
        result.entries.push_back(std::move(entry));
        // Filling the last place sets the mark at once, without looking whether another hit would
        // follow.
        if (result.entries.size() >= SEARCH_HIT_LIMIT) {
            result.truncated = true;
            break;
        }
    }
    return result;
}

// Takes the result as an rvalue because the entries are moved into the answer; the caller must not
// use them afterwards.
Json nav_search_json(NavSearchResult&& result)
{
    Json out = Json::object();
    out["path"] = result.path;
    out["query"] = result.query;
    write_nav_entries(out, std::move(result.entries));
    out["truncated"] = result.truncated;
    return out;
}

} // namespace qf::navigator
