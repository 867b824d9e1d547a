#include "providers/lsjson.h"

#include "common/json_full.h"
#include "common/json_scan.h"
#include "common/text.h"
#include "providers/rclone.h"

#include <cstdint>
#include <string>
#include <utility>

namespace qf::providers {

namespace {

// Collects rows from the reader's events. Depth 0 is the document, 1 the top-level array, 2 the members
// of one element; anything deeper is only counted.
class LsjsonRows {
public:
    LsjsonRows(ProviderUri const& parent, std::size_t expected_rows)
    {
        m_rows.reserve(expected_rows);
        // A child's location is the parent's child location with the name at its very end.
        auto probe = format_provider_uri(rclone_child_uri(parent, "x"));
        m_uri_prefix = probe.substr(0, probe.size() - 1);
        m_extra = Json::object();
        m_extra["virtual"] = true;
    }

    bool null() { return other_value(); }
    bool boolean(bool value)
    {
        if (at_member() && m_field == Field::IsDir) {
            m_is_dir = value;
            return true;
        }
        return other_value();
    }
    bool number_integer(Json::number_integer_t) { return other_value(); }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        if (at_member() && m_field == Field::Size) {
            m_size = value;
            return true;
        }
        return other_value();
    }
    bool number_float(Json::number_float_t, Json::string_t const&) { return other_value(); }
    bool string(Json::string_t& value)
    {
        if (at_member() && m_field == Field::Name) {
            m_name = std::move(value);
            m_has_name = true;
            return true;
        }
        return other_value();
    }
    bool binary(Json::binary_t&) { return other_value(); }
    bool start_object(std::size_t)
    {
        if (m_depth == 1) {
            m_in_element = true;
            m_has_name = false;
            m_name.clear();
            m_is_dir = false;
            m_size = 0;
            m_field = Field::Other;
        } else {
            other_value();
        }
        ++m_depth;
        return true;
    }
    bool key(Json::string_t& name)
    {
        if (at_member())
            m_field = name == "Name" ? Field::Name
                : name == "IsDir"    ? Field::IsDir
                : name == "Size"     ? Field::Size
                                     : Field::Other;
        return true;
    }
    bool end_object()
    {
        if (--m_depth == 1 && m_in_element && m_has_name && !m_name.empty())
            add_row();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (m_depth == 0)
            m_is_array = true;
        else if (m_depth == 1)
            m_in_element = false; // an element that is not an object gives no row
        else
            other_value();
        ++m_depth;
        return true;
    }
    bool end_array()
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, std::string const&, Json::exception const& fault)
    {
        m_fault = fault.what();
        return false;
    }

    bool is_array() const { return m_is_array; }
    std::string const& fault() const { return m_fault; }
    std::vector<ProviderEntry>& rows() { return m_rows; }

    // An element's row as the events above make it, for a reader that found its members itself.
    void add_element(std::string name, bool is_dir, std::uint64_t size)
    {
        if (name.empty())
            return;
        m_name = std::move(name);
        m_is_dir = is_dir;
        m_size = size;
        add_row();
    }

private:
    enum class Field { Name, IsDir, Size, Other };

    // A value that is not what its key asks for resets that field, as a later key of the same name
    // replaces an earlier one.
    bool at_member() const { return m_depth == 2 && m_in_element; }

    bool other_value()
    {
        if (at_member()) {
            switch (m_field) {
            case Field::Name:
                m_has_name = false;
                m_name.clear();
                break;
            case Field::IsDir:
                m_is_dir = false;
                break;
            case Field::Size:
                m_size = 0;
                break;
            case Field::Other:
                break;
            }
        }
        return true;
    }

    void add_row()
    {
        std::string uri;
        uri.reserve(m_uri_prefix.size() + m_name.size());
        uri += m_uri_prefix;
        // Almost every name stands in its location as it is; only the few that need escapes are copied.
        auto last = m_name.empty() ? 'x' : static_cast<unsigned char>(m_name.back());
        // (find_first_of would look for each byte of the name in "%?" in turn.)
        bool escapes = last <= ' ' || last >= 0x80 || m_name.find('%') != std::string::npos
            || m_name.find('?') != std::string::npos;
        if (escapes)
            uri += rclone_uri_name(m_name);
        else
            uri += m_name;
        // Built in place: the extra copied straight from the one made up front.
        m_rows.push_back(ProviderEntry { std::move(m_name), std::move(uri), m_is_dir, !m_is_dir,
            m_is_dir ? 0 : m_size, 0, std::nullopt, m_extra, std::nullopt });
        m_name.clear();
    }

    std::string m_uri_prefix;
    Json m_extra;
    std::vector<ProviderEntry> m_rows;
    std::size_t m_depth { 0 };
    bool m_is_array { false };
    std::string m_fault;
    // The element being read.
    bool m_in_element { false };
    Field m_field { Field::Other };
    bool m_has_name { false };
    std::string m_name;
    bool m_is_dir { false };
    std::uint64_t m_size { 0 };
};

// The members of one element that a row takes, found on the text as the events above find them: the last
// of each name counts, and a value of another kind than its member asks for (a negative or fractional
// Size, rclone's -1 of a folder among them) leaves that member unset.
struct Element {
    std::string name;
    bool has_name { false };
    bool is_dir { false };
    std::uint64_t size { 0 };
};

// One element from its first byte; false when the pass cannot vouch for the text.
bool scan_element(JsonScanner& scan, LsjsonRows& rows)
{
    if (scan.peek() != '{') {
        JsonScanKind kind;
        std::string_view raw;
        return scan.value(kind, raw); // a value that is not an object gives no row
    }
    Element element;
    std::string decoded;
    bool whole = scan.object([&](std::string_view key, JsonScanKind kind, std::string_view raw) {
        if (key.find('\\') != std::string_view::npos) {
            decoded.clear();
            append_json_unescaped(decoded, key);
            key = decoded;
        }
        if (key == "Name") {
            element.has_name = kind == JsonScanKind::String;
            element.name.clear();
            if (element.has_name) {
                if (raw.find('\\') == std::string_view::npos)
                    element.name.assign(raw);
                else
                    append_json_unescaped(element.name, raw);
            }
        } else if (key == "IsDir") {
            element.is_dir = kind == JsonScanKind::True;
        } else if (key == "Size") {
            unsigned long long value = 0;
            element.size = kind == JsonScanKind::Number && json_unsigned_literal(raw, value) ? value : 0;
        }
        return true;
    });
    if (!whole)
        return false;
    if (element.has_name)
        rows.add_element(std::move(element.name), element.is_dir, element.size);
    return true;
}

// Where a pass over the listing's text stands between two of its values.
enum class Phase {
    Open, // before the array
    First, // after "[": an element or "]"
    Element, // after ",": an element
    After, // after an element: "," or "]"
    Closed, // after "]": nothing but white space
    Refused, // the pass cannot vouch for the text
};

// Reads on from `at` over text[0, limit) as far as whole values go. With `more` (more text may come after
// limit, which is just after a line end), a value that runs into the limit is left for the next pass;
// otherwise anything the pass is not sure of refuses the text.
void scan_lsjson_from(std::string_view text, std::size_t& at, Phase& phase, bool more, LsjsonRows& rows)
{
    // An element this long that has not ended yet is no row of rclone's: read whole at the end instead.
    constexpr std::size_t MAX_PENDING = 1 << 20;
    JsonScanner scan(text);
    scan.move_to(at);
    while (phase != Phase::Refused) {
        scan.space();
        if (scan.at_end())
            break;
        std::size_t const start = scan.at();
        bool ok = true;
        switch (phase) {
        case Phase::Open:
            ok = scan.take('[');
            phase = Phase::First;
            break;
        case Phase::First:
            if (scan.take(']')) {
                phase = Phase::Closed;
                break;
            }
            [[fallthrough]];
        case Phase::Element:
            ok = scan_element(scan, rows);
            if (!ok && more && scan.at() >= text.size() && text.size() - start < MAX_PENDING) {
                at = start; // runs on past what has come
                return;
            }
            phase = Phase::After;
            break;
        case Phase::After:
            if (scan.take(','))
                phase = Phase::Element;
            else if (scan.take(']'))
                phase = Phase::Closed;
            else
                ok = false;
            break;
        case Phase::Closed:
        case Phase::Refused:
            ok = false;
            break;
        }
        if (!ok)
            phase = Phase::Refused;
        at = scan.at();
    }
}

} // namespace

Result<std::vector<ProviderEntry>> read_lsjson_entries(std::string_view output, ProviderUri const& parent)
{
    // rclone writes 100 bytes and more per row: room for that many rows is reserved, so the rows are not
    // moved while the array grows.
    std::size_t const expected = output.size() / 100 + 1;
    {
        // The listing read on its text, without the events of the JSON library for each of its some 1.2
        // million values (100,000 files).
        LsjsonRows rows(parent, expected);
        std::size_t at = 0;
        Phase phase = Phase::Open;
        scan_lsjson_from(output, at, phase, false, rows);
        if (phase == Phase::Closed)
            return std::move(rows.rows());
    }
    // Anything the pass is not sure of is read by the JSON library, for its values and its errors.
    LsjsonRows rows(parent, expected);
    bool read = Json::sax_parse(output.data(), output.data() + output.size(), &rows);
    if (!read)
        return Error { "Invalid rclone lsjson: " + rows.fault() };
    if (!rows.is_array())
        return Error { "rclone lsjson did not return an array" };
    return std::move(rows.rows());
}

struct LsjsonStream::State {
    State(ProviderUri const& p, std::size_t max)
        : parent(p)
        , max_bytes(max)
        , rows(p, 1024)
    {
    }
    ProviderUri parent;
    std::size_t max_bytes;
    std::string text;
    LsjsonRows rows;
    std::size_t at { 0 };
    Phase phase { Phase::Open };
};

LsjsonStream::LsjsonStream(ProviderUri const& parent, std::size_t max_bytes)
    : m_state(std::make_unique<State>(parent, max_bytes))
{
    // Room for a large listing up front: only the part written is ever touched, and the text is not copied
    // over and over while it grows.
    m_state->text.reserve(std::min<std::size_t>(max_bytes, 4U << 20));
}

LsjsonStream::~LsjsonStream() = default;

void LsjsonStream::add(std::string_view piece)
{
    auto& s = *m_state;
    if (s.text.size() >= s.max_bytes)
        return;
    s.text.append(piece.substr(0, s.max_bytes - s.text.size()));
    if (s.phase == Phase::Refused)
        return;
    // Up to the last line end: rclone writes a row a line, so the lines before it hold whole rows.
    auto end = s.text.rfind('\n');
    if (end == std::string::npos || end < s.at)
        return;
    scan_lsjson_from(std::string_view(s.text).substr(0, end + 1), s.at, s.phase, true, s.rows);
}

Result<std::vector<ProviderEntry>> LsjsonStream::finish()
{
    auto& s = *m_state;
    if (s.phase != Phase::Refused)
        scan_lsjson_from(s.text, s.at, s.phase, false, s.rows);
    if (s.phase == Phase::Closed)
        return std::move(s.rows.rows());
    // As the output of a run is handed on: invalid sequences replaced by U+FFFD.
    if (!is_valid_utf8(s.text))
        s.text = to_valid_utf8(s.text);
    return read_lsjson_entries(s.text, s.parent);
}

} // namespace qf::providers
