/*
 * Parses JSON text into a tree of nodes and reads typed values out of it, with errors that can
 * name a line and column. The parser makes one pass and keeps numbers as their literal text, so
 * the decision between integer and floating point is left to the reader. Each node records where
 * it ended, and NodeReader uses that position when a value has the wrong type. Syntax errors
 * therefore come from the parser, and type errors only later, when a caller asks for a particular
 * type.
 */
#include "folder_view/strict_json.h"

#include "common/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qf::folder_view {

// A linear search in which the first match wins, also when the parser let duplicates through. The
// pointer leads into this node's members and is valid only while they stay unchanged.
JsonNode const* JsonNode::find(std::string_view key) const
{
    for (auto const& [name, value] : members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

namespace {

// Recursive descent over one cursor. Only advance() moves m_at and m_pos, which keeps them in
// step. peek() and advance() do not check bounds, so at_end() has to be ruled out before either is
// called.
class Parser {
public:
    Parser(std::string_view text, DuplicateKeys duplicates)
        : m_text(text)
        , m_duplicates(duplicates)
    {
    }

    Result<JsonNode> document()
    {
        skip_space();
        auto value = QF_TRY(parse_value(0));
        skip_space();
        if (m_at < m_text.size()) {
            // Consuming the unexpected character first makes the reported column include it. Other
            // failures below do the same.
            advance();
            return fail("trailing characters");
        }
        return value;
    }

private:
    // The outermost value has depth 0, so a value inside 128 containers is still accepted and one
    // inside 129 is refused. This bounds the recursion and with it the use of the stack.
    static constexpr int MAX_DEPTH = 128;

    bool at_end() const { return m_at >= m_text.size(); }
    char peek() const { return m_text[m_at]; }
    char advance()
    {
        char c = m_text[m_at++];
        if (c == '\n') {
            ++m_pos.line;
            m_pos.column = 0;
        } else {
            // Columns count bytes, so a two-byte UTF-8 character moves the column by two.
            ++m_pos.column;
        }
        return c;
    }
    void skip_space()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t'))
            advance();
    }
    Error fail(std::string const& reason) const
    {
        return Error { reason + " at line " + std::to_string(m_pos.line) + " column "
            + std::to_string(m_pos.column) };
    }

    Result<JsonNode> parse_value(int depth)
    {
        if (at_end())
            return fail("EOF while parsing a value");
        if (depth > MAX_DEPTH)
            return fail("recursion limit exceeded");
        char c = peek();
        JsonNode node;
        if (c == '{')
            return parse_object(depth);
        if (c == '[')
            return parse_array(depth);
        if (c == '"') {
            node.kind = JsonNode::Kind::String;
            node.text = QF_TRY(parse_string());
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            node.kind = JsonNode::Kind::Number;
            node.text = QF_TRY(parse_number());
        } else if (c == 't' || c == 'f' || c == 'n') {
            std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            // Compared one character at a time so that the error points at the first wrong one.
            // The check ends with the word: in "truex" the "x" is left for the caller to refuse.
            for (char expected : word) {
                if (at_end())
                    return fail("EOF while parsing a value");
                if (advance() != expected)
                    return fail("expected ident");
            }
            node.kind = c == 'n' ? JsonNode::Kind::Null : JsonNode::Kind::Bool;
            node.boolean = c == 't';
        } else {
            advance();
            return fail("expected value");
        }
        // The position just behind the value. Objects and arrays returned earlier and set their
        // own.
        node.end = m_pos;
        return node;
    }

    Result<JsonNode> parse_object(int depth)
    {
        JsonNode node;
        node.kind = JsonNode::Kind::Object;
        advance(); // {
        skip_space();
        // The empty object is handled apart because the loop demands a key on each round. That
        // also refuses a trailing comma: in {"a":1,} the brace stands where a key must be.
        if (!at_end() && peek() == '}') {
            advance();
            node.end = m_pos;
            return node;
        }
        for (;;) {
            skip_space();
            if (at_end())
                return fail("EOF while parsing an object");
            if (peek() != '"') {
                advance();
                return fail("key must be a string");
            }
            auto key = QF_TRY(parse_string());
            if (m_duplicates == DuplicateKeys::Refuse && node.find(key))
                return fail("duplicate field `" + key + "`");
            skip_space();
            if (at_end())
                return fail("EOF while parsing an object");
            if (advance() != ':')
                return fail("expected `:`");
            skip_space();
            auto value = QF_TRY(parse_value(depth + 1));
            node.members.emplace_back(std::move(key), std::move(value));
            skip_space();
            if (at_end())
                return fail("EOF while parsing an object");
            char c = advance();
            if (c == '}')
                break;
            if (c != ',')
                return fail("expected `,` or `}`");
        }
        node.end = m_pos;
        return node;
    }

    Result<JsonNode> parse_array(int depth)
    {
        JsonNode node;
        node.kind = JsonNode::Kind::Array;
        advance(); // [
        skip_space();
        if (!at_end() && peek() == ']') {
            advance();
            node.end = m_pos;
            return node;
        }
        for (;;) {
            skip_space();
            // After a comma a value must follow, so "[1,]" fails with "expected value" at the
            // bracket.
            node.elements.push_back(QF_TRY(parse_value(depth + 1)));
            skip_space();
            if (at_end())
                return fail("EOF while parsing a list");
            char c = advance();
            if (c == ']')
                break;
            if (c != ',')
                return fail("expected `,` or `]`");
        }
        node.end = m_pos;
        return node;
    }

    Result<unsigned> hex4()
    {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return fail("EOF while parsing a string");
            char c = advance();
            // Each digit shifts the earlier ones up by four bits: "00e9" goes through 0, 0, 0xe
            // and 0xe9.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return fail("invalid escape");
        }
        return value;
    }

    // Expects the cursor on the opening quote and returns the decoded content without quotes.
    // Bytes from 0x80 up are copied as they are, without a check that they form valid UTF-8.
    Result<std::string> parse_string()
    {
        advance(); // opening quote
        std::string out;
        for (;;) {
            if (at_end())
                return fail("EOF while parsing a string");
            char c = advance();
            if (c == '"')
                return out;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end())
                return fail("EOF while parsing a string");
            char e = advance();
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto cp = QF_TRY(hex4());
                // A low surrogate is valid only as the second half of a pair, and those are
                // consumed further down.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return fail("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (at_end() || advance() != '\\' || at_end() || advance() != 'u')
                        return fail("unexpected end of hex escape");
                    auto low = QF_TRY(hex4());
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return fail("invalid escape");
            }
        }
    }

    // Checks the grammar and returns the literal unconverted, so no digits are lost however long
    // it is.
    Result<std::string> parse_number()
    {
        size_t start = m_at;
        auto digits = [&] {
            size_t n = 0;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                advance();
                ++n;
            }
            return n;
        };
        if (peek() == '-')
            advance();
        if (at_end())
            return fail("EOF while parsing a value");
        // A leading zero stands alone. For "01" the literal is "0", and the "1" is then refused by
        // whoever called, at the top level as trailing characters.
        if (peek() == '0') {
            advance();
        } else if (digits() == 0) {
            advance();
            return fail("invalid number");
        }
        if (!at_end() && peek() == '.') {
            advance();
            // A point needs a digit behind it, so "1." is invalid; the exponent below follows the
            // same rule, also after a sign.
            if (digits() == 0) {
                if (!at_end())
                    advance();
                return fail("invalid number");
            }
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-'))
                advance();
            if (digits() == 0) {
                if (!at_end())
                    advance();
                return fail("invalid number");
            }
        }
        return std::string(m_text.substr(start, m_at - start));
    }

    std::string_view m_text;
    DuplicateKeys m_duplicates;
    size_t m_at { 0 };
    JsonPos m_pos;
};

std::string quoted(std::string const& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Judged by spelling, not by value: "1e3" and "1.0" are not integers here.
bool is_integer_literal(std::string const& text) { return text.find_first_of(".eE") == std::string::npos; }

std::string describe(JsonNode const& node)
{
    switch (node.kind) {
    case JsonNode::Kind::Null:
        return "null";
    case JsonNode::Kind::Bool:
        return std::string("boolean `") + (node.boolean ? "true" : "false") + "`";
    case JsonNode::Kind::Number: {
        if (is_integer_literal(node.text)) {
            std::uint64_t u = 0;
            std::int64_t i = 0;
            auto const* first = node.text.data();
            auto const* last = first + node.text.size();
            // The unsigned parse takes no minus sign, so negative numbers rely on the signed one.
            // A literal that fits neither, such as 18446744073709551616, is described as floating
            // point below.
            if (std::from_chars(first, last, u).ec == std::errc()
                || std::from_chars(first, last, i).ec == std::errc())
                return "integer `" + node.text + "`";
        }
        double value = std::strtod(node.text.c_str(), nullptr);
        char buffer[64];
        // Whole numbers of moderate size get one decimal, so "1e3" shows as 1000.0 and cannot be
        // mistaken for an integer.
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
            std::snprintf(buffer, sizeof buffer, "%.1f", value);
        } else {
            // Looks for the fewest digits that read back as the same value: 2.5 fails with one
            // digit and succeeds with two. Seventeen are enough for any finite double, so the last
            // round always fits.
            for (int precision = 1; precision <= 17; ++precision) {
                std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
                if (std::strtod(buffer, nullptr) == value)
                    break;
            }
        }
        return std::string("floating point `") + buffer + "`";
    }
    case JsonNode::Kind::String:
        return "string " + quoted(node.text);
    case JsonNode::Kind::Array:
        return "sequence";
    case JsonNode::Kind::Object:
        return "map";
    }
    return "value";
}

} // namespace

// Strings and numbers are copied into the nodes, so the tree does not depend on `text` afterwards.
Result<JsonNode> parse_strict_json(std::string_view text, DuplicateKeys duplicates)
{
    return Parser(text, duplicates).document();
}

Error NodeReader::fail(JsonNode const& node, std::string reason) const
{
    // The position is the end of the node, so a missing field is reported at the closing brace of
    // its object.
    if (m_positions == Positions::Include)
        reason += " at line " + std::to_string(node.end.line) + " column " + std::to_string(node.end.column);
    return Error { std::move(reason) };
}

Error NodeReader::missing(JsonNode const& object, std::string_view key) const
{
    return fail(object, "missing field `" + std::string(key) + "`");
}

Error NodeReader::mismatch(JsonNode const& node, std::string_view expected) const
{
    return fail(node, "invalid type: " + describe(node) + ", expected " + std::string(expected));
}

Result<std::string> NodeReader::string(JsonNode const& node) const
{
    if (node.kind != JsonNode::Kind::String)
        return mismatch(node, "a string");
    return node.text;
}

Result<bool> NodeReader::boolean(JsonNode const& node) const
{
    if (node.kind != JsonNode::Kind::Bool)
        return mismatch(node, "a boolean");
    return node.boolean;
}

// Tells a wrong type from a wrong value. With the 32-bit maximum, 5 is returned, -1 and 4294967296
// are "invalid value", and 1.0 or a string is "invalid type".
Result<std::uint64_t> NodeReader::unsigned_integer(
    JsonNode const& node, std::uint64_t max, std::string_view name) const
{
    if (node.kind != JsonNode::Kind::Number || !is_integer_literal(node.text))
        return mismatch(node, name);
    auto const* first = node.text.data();
    auto const* last = first + node.text.size();
    std::uint64_t value = 0;
    auto parsed = std::from_chars(first, last, value);
    if (parsed.ec == std::errc() && parsed.ptr == last && value <= max)
        return value;
    std::int64_t negative = 0;
    // The literal fits 64 bits if either parse succeeded: the signed one for negatives, the
    // unsigned one for numbers that are merely above max.
    bool fits = std::from_chars(first, last, negative).ec == std::errc() || parsed.ec == std::errc();
    if (fits)
        return fail(node, "invalid value: integer `" + node.text + "`, expected " + std::string(name));
    // Beyond 64 bits the literal reads as a floating-point number.
    return mismatch(node, name);
}

Result<std::vector<std::string>> NodeReader::string_list(JsonNode const& node) const
{
    if (node.kind != JsonNode::Kind::Array)
        return mismatch(node, "a sequence");
    std::vector<std::string> out;
    out.reserve(node.elements.size());
    // The first element that is not a string fails the whole list, and the error carries that
    // element's position.
    for (auto const& element : node.elements)
        out.push_back(QF_TRY(string(element)));
    return out;
}

// A guard to call before using a node's members; `expected` only supplies the wording of the
// error.
Result<void> NodeReader::object(JsonNode const& node, std::string_view expected) const
{
    if (node.kind != JsonNode::Kind::Object)
        return mismatch(node, expected);
    return {};
}

Result<void> NodeReader::array(JsonNode const& node) const
{
    if (node.kind != JsonNode::Kind::Array)
        return mismatch(node, "a sequence");
    return {};
}

} // namespace qf::folder_view
