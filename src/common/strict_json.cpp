/*
 * Reads JSON text through the library's event parser and builds either a tree, whose nodes keep
 * number literals and end positions, or a plain library value. The public readers create a Reader
 * with the matching sink, run it and take the result out while the Reader still exists. During the
 * run the iterators report how far the library has read and the Reader's frames follow the
 * grammar, so a failure can be explained by scanning again from the last complete token. The
 * remaining functions convert nodes to values, check them against expected types and word them for
 * messages.
 */
#include "common/strict_json.h"

#include "common/json_full.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>

namespace qf {

// A linear search that answers the first member of that name, or nullptr. Where repeated keys were
// kept, json_of_node lets the last one win instead. The pointer refers into this node's own
// members.
JsonNode const* JsonNode::find(std::string_view key) const
{
    for (auto const& [name, value] : members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

namespace {

// A value inside more containers than this is refused in the located wording.
constexpr size_t LOCATED_MAX_DEPTH = 128;

// What the library's reader has taken from the text: the iterator it reads through reports each step, so
// the events below know where the token they announce ends. Only the library's public interface is used,
// but the located wording also leans on how its reader steps (it compares with the end before each byte
// and reads one byte past a number) and on the words of its parse errors (token_fault), which no interface
// promises: the StrictJson tests pin both, so a library update that changes them fails there.
struct ReadProgress {
    char const* begin { nullptr };
    // Bytes taken so far, which is also the offset just past the last byte read.
    size_t consumed { 0 };
    // Set once the reader has compared equal with the end, and not cleared again; number_event
    // uses it to tell whether a byte beyond the number was read.
    bool reached_end { false };
};

class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = char const*;
    using reference = char const&;

    // The progress is held by pointer because the library copies its iterators: the copies must
    // all report to the one record.
    CountingIterator(char const* at, ReadProgress* progress)
        : m_at(at)
        , m_progress(progress)
    {
    }
    reference operator*() const { return *m_at; }
    CountingIterator& operator++()
    {
        ++m_at;
        // Derived from the position instead of being incremented, so it stays right whichever copy
        // is advanced. It needs `begin` to be set before the first step.
        m_progress->consumed = static_cast<size_t>(m_at - m_progress->begin);
        return *this;
    }
    CountingIterator operator++(int)
    {
        auto before = *this;
        ++*this;
        return before;
    }
    // The reader compares with the end before each byte; an equal answer means it met the end.
    bool operator==(CountingIterator const& other) const
    {
        bool same = m_at == other.m_at;
        if (same)
            m_progress->reached_end = true;
        return same;
    }

private:
    char const* m_at;
    ReadProgress* m_progress;
};

// The four characters JSON allows between tokens; std::isspace would also accept vertical tab and
// form feed.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Turns "[json.exception.parse_error.101] parse error" into "parse error". A message without that
// prefix comes back unchanged.
std::string strip_tag(std::string message)
{
    if (auto close = message.find("] ");
        message.starts_with("[json.exception.") && close != std::string::npos)
        message.erase(0, close + 2);
    return message;
}

// Line and column of byte offsets that never go backwards.
class PositionCounter {
public:
    explicit PositionCounter(std::string_view text)
        : m_text(text)
    {
    }
    // Continues from the previous offset, so positioning all the nodes of a tree costs one pass
    // over the text. Columns count bytes, not characters, and restart at 0 after a newline: the
    // position is that of the last byte before `offset`. The offset must not exceed the text's
    // size.
    JsonPos at(size_t offset)
    {
        for (; m_offset < offset; ++m_offset) {
            if (m_text[m_offset] == '\n') {
                ++m_pos.line;
                m_pos.column = 0;
            } else {
                ++m_pos.column;
            }
        }
        return m_pos;
    }

private:
    std::string_view m_text;
    size_t m_offset { 0 };
    JsonPos m_pos;
};

// Scans from the start of the text with a fresh counter, which is affordable because a read fails
// once. The offset counts bytes up to and including the one to name, so callers pass index + 1 to
// point at a faulty byte.
Error located(std::string_view text, size_t offset, std::string_view reason)
{
    auto pos = PositionCounter(text).at(offset);
    return Error { std::string(reason) + " at line " + std::to_string(pos.line) + " column "
        + std::to_string(pos.column) };
}

// Builds the tree; each value gets the position where it ends.
class TreeSink {
public:
    explicit TreeSink(std::string_view text)
        : m_positions(text)
    {
    }

    // `end` may not be smaller than in earlier calls, as the counter cannot go back. Events come
    // in text order, and a container closes after its children, so this holds.
    void scalar(JsonNode node, size_t end)
    {
        node.end = m_positions.at(end);
        attach(std::move(node));
    }
    // An unfinished container lives on the stack and joins its parent in close(), when its end is
    // known.
    void open(JsonNode::Kind kind)
    {
        JsonNode node;
        node.kind = kind;
        m_stack.push_back(std::move(node));
    }
    // Keys need a stack too, because a container is attached after its contents: in {"a":{"b":1}}
    // both "a" and "b" are waiting when 1 arrives.
    void key(std::string const& name) { m_keys.push_back(name); }
    void close(size_t end)
    {
        // The node leaves the stack before attach() runs, so that the top is then its parent and
        // not the node itself.
        JsonNode node = std::move(m_stack.back());
        m_stack.pop_back();
        node.end = m_positions.at(end);
        attach(std::move(node));
    }

    // Moves the root out, so it is good for one call after a successful read.
    JsonNode take() { return std::move(m_root); }

private:
    void attach(JsonNode node)
    {
        if (m_stack.empty()) {
            m_root = std::move(node);
            return;
        }
        auto& parent = m_stack.back();
        if (parent.kind == JsonNode::Kind::Array) {
            parent.elements.push_back(std::move(node));
        } else {
            // The innermost waiting key belongs to this node, since the keys of anything nested in
            // it have already been used up. Repeated keys are appended as separate members.
            parent.members.emplace_back(std::move(m_keys.back()), std::move(node));
            m_keys.pop_back();
        }
    }

    PositionCounter m_positions;
    std::vector<JsonNode> m_stack;
    std::vector<std::string> m_keys;
    JsonNode m_root;
};

// Builds a plain value through the value type's public interface: containers on a stack, the later of two
// equal keys counting at the first one's place (as the library's own reader builds a value).
class ValueSink {
public:
    // The text is not needed here; the parameter lets Reader construct either sink the same way.
    explicit ValueSink(std::string_view) { }

    void null() { put(Json(nullptr)); }
    void boolean(bool value) { put(Json(value)); }
    void number_integer(Json::number_integer_t value) { put(Json(value)); }
    void number_unsigned(Json::number_unsigned_t value) { put(Json(value)); }
    void number_float(Json::number_float_t value, Json::string_t const&) { put(Json(value)); }
    void string(Json::string_t& value) { put(Json(std::move(value))); }
    // The empty container is placed in its parent first and then filled there, unlike in TreeSink.
    void start_object() { m_open.push_back(put(Json::object())); }
    void key(Json::string_t& name) { m_key = std::move(name); }
    void end_object() { m_open.pop_back(); }
    void start_array() { m_open.push_back(put(Json::array())); }
    void end_array() { m_open.pop_back(); }

    Json take() { return std::move(m_value); }

private:
    // Places a value where the reader is: the root, the next element, or the member of the last key.
    Json* put(Json value)
    {
        // No open container means that this is the root value.
        if (m_open.empty()) {
            m_value = std::move(value);
            return &m_value;
        }
        // The pointers in m_open stay valid because only the innermost container grows: adding to
        // it can move its finished children, but none of the containers still open.
        auto& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // One remembered key is enough, as a value is placed before any nested key can overwrite
        // it. For {"a":1,"a":2} the second lookup finds the same slot and 1 is replaced by 2.
        auto& slot = parent[m_key];
        slot = std::move(value);
        return &slot;
    }

    Json m_value;
    std::vector<Json*> m_open; // the containers being filled, innermost last
    std::string m_key;
};

// The event handler the library's reader calls. It checks repeated keys and nesting, follows where the
// reader is in the grammar and, when the text fails, finds the reason in the located wording.
template<class Sink> class Reader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Keeps a view of the text, which must outlive the reader.
    Reader(std::string_view text, JsonReadOptions const& options)
        : m_text(text)
        , m_options(options)
        , m_sink(text)
    {
        m_progress.begin = text.data();
    }

    Result<Sink*> run()
    {
        // Has to be tested before parsing, since the library's reader skips a leading byte order
        // mark without reporting it.
        if (m_options.byte_order_mark == JsonByteOrderMark::Refuse && m_text.starts_with("\xEF\xBB\xBF"))
            return located(m_text, 1, "expected value");
        char const* begin = m_text.data();
        char const* end = begin + m_text.size();
        // The `true` makes the library demand that nothing but white space follows the value; the
        // `false` keeps comments an error. The call answers false as soon as an event handler
        // does, or when parse_error is reported.
        bool ok = Json::sax_parse(CountingIterator(begin, &m_progress), CountingIterator(end, &m_progress),
            this, Json::input_format_t::json, true, false);
        if (!ok) {
            // A refusal of ours comes first, because the library has no message for it. A depth
            // refusal in the located wording leaves this empty on purpose and is worded by
            // diagnose().
            if (!m_own_error.empty())
                return Error { m_own_error };
            if (m_options.messages != JsonMessages::Located)
                return Error { m_library_error.empty() ? "invalid JSON" : m_library_error };
            return diagnose();
        }
        // In the library wording a repeated key is reported after the whole text has been read, so
        // a syntax error further on takes precedence over it.
        if (!m_duplicate.empty())
            return Error { "duplicate field `" + m_duplicate + "`" };
        // Points into this Reader, so the caller must take the result before the Reader is
        // destroyed.
        return &m_sink;
    }

    // The library's events.
    bool null()
    {
        return scalar_event([&] {
            if constexpr (IS_TREE)
                m_sink.scalar(JsonNode {}, m_progress.consumed);
            else
                m_sink.null();
        });
    }
    bool boolean(bool value)
    {
        return scalar_event([&] {
            if constexpr (IS_TREE) {
                JsonNode node;
                node.kind = JsonNode::Kind::Bool;
                node.boolean = value;
                m_sink.scalar(std::move(node), m_progress.consumed);
            } else {
                m_sink.boolean(value);
            }
        });
    }
    bool number_integer(number_integer_t value)
    {
        return number_event([&](size_t end) {
            // The tree ignores the converted value and copies the literal from the text, so 1.10
            // or an integer beyond 64 bits keeps its exact digits.
            if constexpr (IS_TREE)
                number_node(end);
            else
                m_sink.number_integer(value);
        });
    }
    bool number_unsigned(number_unsigned_t value)
    {
        return number_event([&](size_t end) {
            if constexpr (IS_TREE)
                number_node(end);
            else
                m_sink.number_unsigned(value);
        });
    }
    bool number_float(number_float_t value, string_t const& literal)
    {
        return number_event([&](size_t end) {
            if constexpr (IS_TREE)
                number_node(end);
            else
                m_sink.number_float(value, literal);
        });
    }
    bool string(string_t& value)
    {
        return scalar_event([&] {
            if constexpr (IS_TREE) {
                JsonNode node;
                node.kind = JsonNode::Kind::String;
                node.text = std::move(value);
                m_sink.scalar(std::move(node), m_progress.consumed);
            } else {
                m_sink.string(value);
            }
        });
    }
    bool binary(binary_t&) { return false; } // never sent for JSON text
    bool start_object(size_t) { return open(true); }
    bool start_array(size_t) { return open(false); }
    bool key(string_t& name)
    {
        auto& frame = m_frames.back();
        // The set is filled only when duplicates are refused; otherwise the left side is false and
        // no key is copied.
        if (m_options.duplicates == JsonDuplicates::Refuse && !frame.keys.insert(name).second) {
            if (m_options.messages == JsonMessages::Located) {
                // The located wording stops at the first repeat, with the position just past the
                // closing quote of the repeated key.
                m_own_error = located(m_text, m_progress.consumed, "duplicate field `" + name + "`").message;
                return false;
            }
            if (m_duplicate.empty())
                m_duplicate = name;
        }
        frame.state = State::AfterKey;
        m_last_end = m_progress.consumed;
        // Comes last because ValueSink moves the name away, while the set and the messages above
        // still need it.
        m_sink.key(name);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(size_t position, std::string const&, Json::exception const& error)
    {
        // The text is kept even when it will not be shown, since token_fault() searches it for the
        // kind of fault.
        m_library_error
            = m_options.messages == JsonMessages::LibraryTagged ? error.what() : strip_tag(error.what());
        m_error_position = position;
        return false;
    }

private:
    static constexpr bool IS_TREE = std::is_same_v<Sink, TreeSink>;

    // Where the reader stands in a container: nothing read yet, a key read, or a value read.
    // Commas and colons cause no event, so diagnose() has to find them in the text.
    enum class State { Open, AfterKey, AfterValue };
    struct Frame {
        bool object;
        State state { State::Open };
        // The names seen so far in this one object; the same name in a nested object is no repeat.
        std::set<std::string> keys;
    };

    bool depth_refused() const
    {
        // Counts the containers around the coming value: inside 128 it is accepted, inside 129 it
        // is refused. The 129th container itself can therefore open, provided it stays empty.
        return m_options.messages == JsonMessages::Located && m_frames.size() > LOCATED_MAX_DEPTH;
    }
    // Records that a value is complete, either as the root or within its parent. For a container
    // this must run after its own frame is popped, or the state would land on the wrong frame.
    void value_done(size_t end)
    {
        m_last_end = end;
        if (m_frames.empty())
            m_root_done = true;
        else
            m_frames.back().state = State::AfterValue;
    }
    // Shared path of null, booleans and strings, whose tokens end exactly where the reader stands.
    template<class Emit> bool scalar_event(Emit emit)
    {
        if (depth_refused())
            return false;
        emit();
        value_done(m_progress.consumed);
        return true;
    }
    // The reader looks one byte past a number unless the text ended there.
    template<class Emit> bool number_event(Emit emit)
    {
        if (depth_refused())
            return false;
        // In `[7]` the reader has also taken the bracket, so 3 bytes consumed give an end of 2.
        // For a bare `7` it met the end of the text, and 1 byte consumed is already the end.
        size_t end = m_progress.reached_end ? m_progress.consumed : m_progress.consumed - 1;
        emit(end);
        value_done(end);
        return true;
    }
    void number_node(size_t end)
    {
        if constexpr (IS_TREE) {
            // The event does not tell where the literal began, so it is found by walking back over
            // number characters. In `[12, -3.5e2]` the end is 11 and the walk stops at 5, giving
            // "-3.5e2". It cannot run into an earlier number, because a separator lies between
            // them.
            size_t start = end;
            while (start > 0
                && std::string_view("0123456789+-.eE").find(m_text[start - 1]) != std::string_view::npos)
                --start;
            JsonNode node;
            node.kind = JsonNode::Kind::Number;
            node.text = std::string(m_text.substr(start, end - start));
            m_sink.scalar(std::move(node), end);
        }
    }
    bool open(bool object)
    {
        if (depth_refused())
            return false;
        // Tested before the frame is pushed: with a limit of 2 the third nested container is
        // refused. A limit of 0 means none, and the located wording uses its own fixed depth
        // instead.
        if (m_options.messages != JsonMessages::Located && m_options.max_nesting > 0
            && m_frames.size() >= m_options.max_nesting) {
            m_own_error = "recursion limit exceeded: more than " + std::to_string(m_options.max_nesting)
                + " nested levels";
            return false;
        }
        m_frames.push_back(Frame { object, State::Open, {} });
        // An opening bracket counts as a complete token, so a later diagnosis starts behind it.
        m_last_end = m_progress.consumed;
        if constexpr (IS_TREE)
            m_sink.open(object ? JsonNode::Kind::Object : JsonNode::Kind::Array);
        else if (object)
            m_sink.start_object();
        else
            m_sink.start_array();
        return true;
    }
    bool close()
    {
        // Read before the pop, since the choice of sink event below depends on it.
        bool object = m_frames.back().object;
        m_frames.pop_back();
        if constexpr (IS_TREE)
            m_sink.close(m_progress.consumed);
        else if (object)
            m_sink.end_object();
        else
            m_sink.end_array();
        value_done(m_progress.consumed);
        return true;
    }

    // The located reason of a failed read. Everything up to the last complete token was read; from there
    // the grammar says what may come, and the first byte that does not fit is the fault. A fault inside a
    // string or number token is where the library's reader stopped.
    Error diagnose() const
    {
        enum class Want { Value, Key, Colon, CommaOrClose, End };
        size_t const size = m_text.size();
        size_t at = m_last_end;
        bool object = !m_frames.empty() && m_frames.back().object;
        Want want = Want::Value;
        // With no container open, m_root_done separates text that follows a finished value from a
        // value that never came.
        if (m_frames.empty()) {
            want = m_root_done ? Want::End : Want::Value;
        } else {
            auto state = m_frames.back().state;
            // An object just opened expects a key. The closing bracket need not be considered,
            // because the library would have accepted it and the frame would be gone.
            want = state == State::AfterValue ? Want::CommaOrClose
                : state == State::AfterKey    ? Want::Colon
                : object                      ? Want::Key
                                              : Want::Value;
        }
        char const* eof_inside = object ? "EOF while parsing an object" : "EOF while parsing a list";
        // Steps over the commas and colons the library accepted without an event. For `{"a":1,}`
        // it starts at offset 6, passes the comma, wants a key and finds the brace at 7, so the
        // answer is "key must be a string" at offset 8.
        for (;;) {
            while (at < size && is_space(m_text[at]))
                ++at;
            switch (want) {
            case Want::End:
                return located(m_text, at + 1, "trailing characters");
            case Want::CommaOrClose:
                if (at == size)
                    return located(m_text, size, eof_inside);
                if (m_text[at] != ',')
                    return located(m_text, at + 1, object ? "expected `,` or `}`" : "expected `,` or `]`");
                ++at;
                want = object ? Want::Key : Want::Value;
                continue;
            case Want::Colon:
                if (at == size)
                    return located(m_text, size, eof_inside);
                if (m_text[at] != ':')
                    return located(m_text, at + 1, "expected `:`");
                ++at;
                want = Want::Value;
                continue;
            case Want::Key:
                if (at == size)
                    return located(m_text, size, eof_inside);
                if (m_text[at] != '"')
                    return located(m_text, at + 1, "key must be a string");
                // The quote fits the grammar, yet no key event came, so the fault lies inside the
                // string.
                return token_fault(at);
            case Want::Value: {
                if (at == size)
                    return located(m_text, size, "EOF while parsing a value");
                // Comes before any look at the token, so a value nested too deeply gets this
                // reason whether or not it is well formed.
                if (m_frames.size() > LOCATED_MAX_DEPTH)
                    return located(m_text, at, "recursion limit exceeded");
                char c = m_text[at];
                // These bytes do begin a value, so the token itself is broken. An acceptable
                // opening bracket would have moved m_last_end past it and cannot be met here.
                if (c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n')
                    return token_fault(at);
                return located(m_text, at + 1, "expected value");
            }
            }
        }
    }

    // The token starting at `start` is where the library's reader failed.
    Error token_fault(size_t start) const
    {
        size_t const size = m_text.size();
        // The library counts its attempt to read past the end as one more byte, so a position of
        // size + 1 means the text ran out inside the token.
        bool at_eof = m_error_position > size;
        size_t at = std::min(m_error_position, size);
        // The library gives its reason only in words, so the kind of fault is recognised by
        // phrases of its message.
        auto says = [&](std::string_view part) { return m_library_error.find(part) != std::string::npos; };
        char c = m_text[start];
        if (c == '"') {
            if (says("missing closing quote"))
                return located(m_text, size, "EOF while parsing a string");
            if (says("control character"))
                return located(
                    m_text, at, "control character (\\u0000-\\u001F) found while parsing a string");
            if (says("forbidden character after backslash") || says("must be followed by 4 hex digits"))
                return at_eof ? located(m_text, size, "EOF while parsing a string")
                              : located(m_text, at, "invalid escape");
            if (says("must follow U+D800..U+DBFF"))
                return located(m_text, at, "lone leading surrogate in hex escape");
            if (says("must be followed by U+DC00..U+DFFF")) {
                // After a second complete \uXXXX the low half was out of range; otherwise the escape that
                // should follow the high half is missing.
                bool second_escape = !at_eof && at >= 6 && m_text[at - 6] == '\\' && m_text[at - 5] == 'u';
                return located(m_text, at,
                    second_escape ? "lone leading surrogate in hex escape" : "unexpected end of hex escape");
            }
            return located(m_text, at, "ill-formed UTF-8 in a string");
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            // A lone `-` at the end counts as cut short, whereas `1.` at the end is an invalid
            // number.
            if (at_eof && says("expected digit after '-'"))
                return located(m_text, size, "EOF while parsing a value");
            if (says("number overflow"))
                return located(m_text, at, "number out of range");
            return located(m_text, at, "invalid number");
        }
        // What remains is true, false or null misspelt: `tru` runs out of text, while `trux` fails
        // at its fourth byte.
        if (at_eof)
            return located(m_text, size, "EOF while parsing a value");
        return located(m_text, at, "expected ident");
    }

    std::string_view m_text;
    JsonReadOptions m_options;
    Sink m_sink;
    ReadProgress m_progress;
    // The containers still open, innermost last. They are left as they stood when a read fails,
    // which is what diagnose() relies on.
    std::vector<Frame> m_frames;
    bool m_root_done { false };
    // Offset just past the last complete token that was accepted.
    size_t m_last_end { 0 };
    std::string m_own_error; // a refusal of ours, which stopped the reader
    std::string m_duplicate; // the first repeated key, reported after a good read (library wording)
    std::string m_library_error;
    size_t m_error_position { 0 };
};

// Goes by spelling, not by value: 1.0 and 1e3 are not integers here.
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
            // Unsigned is tried first for values up to 2^64 - 1, then signed for negative ones.
            // 18446744073709551616 fits neither and is described as floating point
            // `1.8446744073709552e+19`.
            if (std::from_chars(first, last, u).ec == std::errc()
                || std::from_chars(first, last, i).ec == std::errc())
                return "integer `" + node.text + "`";
        }
        return "floating point `" + message_float(std::strtod(node.text.c_str(), nullptr)) + "`";
    }
    case JsonNode::Kind::String:
        return "string " + message_quoted(node.text);
    case JsonNode::Kind::Array:
        return "sequence";
    case JsonNode::Kind::Object:
        return "map";
    }
    return "value";
}

} // namespace

std::string message_quoted(std::string_view text)
{
    std::string out = "\"";
    // Unsigned, so that bytes of 0x80 and above are not taken for control characters and UTF-8
    // passes through unchanged.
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

std::string message_float(double value)
{
    char buffer[64];
    // Whole numbers below 1e16 keep one decimal, so 3 reads "3.0" and is not mistaken for an
    // integer. From 1e16 on the exponent form below is used.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    // The shortest form that reads back as the same value.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    return buffer;
}

// The counterpart of describe() for a library value. The literal is gone by now, so the stored
// number type decides between integer and floating point.
std::string message_value(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + message_float(value.get<double>()) + "`";
    case Json::value_t::string:
        return "string " + message_quoted(value.get<std::string>());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

Result<JsonNode> read_json_tree(std::string_view text, JsonReadOptions const& options)
{
    Reader<TreeSink> reader(text, options);
    // The sink lives inside `reader`, so the tree is moved out before this function returns.
    auto sink = QF_TRY(reader.run());
    return sink->take();
}

Result<Json> read_json_value(std::string_view text, JsonReadOptions const& options)
{
    Reader<ValueSink> reader(text, options);
    auto sink = QF_TRY(reader.run());
    return sink->take();
}

Json json_of_node(JsonNode const& node, JsonKeyOrder order)
{
    switch (node.kind) {
    case JsonNode::Kind::Null:
        return Json(nullptr);
    case JsonNode::Kind::Bool:
        return Json(node.boolean);
    case JsonNode::Kind::Number: {
        // Parsing the literal again lets the library choose the number type. With exceptions
        // turned off, a literal it rejects comes back as a discarded value and is turned into
        // null.
        auto value = Json::parse(node.text, nullptr, false);
        return value.is_discarded() ? Json(nullptr) : value;
    }
    case JsonNode::Kind::String:
        return Json(node.text);
    case JsonNode::Kind::Array: {
        Json out = Json::array();
        for (auto const& element : node.elements)
            out.push_back(json_of_node(element, order));
        return out;
    }
    case JsonNode::Kind::Object: {
        Json out = Json::object();
        if (order == JsonKeyOrder::Sorted) {
            // Sorts by byte value and borrows the members without copying them. A repeated key
            // overwrites the earlier pointer, so the last one wins, as in the unsorted branch.
            std::map<std::string, JsonNode const*> sorted;
            for (auto const& [key, member] : node.members)
                sorted[key] = &member;
            for (auto const& [key, member] : sorted)
                out[key] = json_of_node(*member, order);
        } else {
            for (auto const& [key, member] : node.members)
                out[key] = json_of_node(member, order);
        }
        return out;
    }
    }
    return Json(nullptr);
}

Error NodeReader::fail(JsonNode const& node, std::string reason) const
{
    // A node records where it ends, so the position names the end of the offending value and not
    // its start.
    if (m_positions == Positions::Include)
        reason += " at line " + std::to_string(node.end.line) + " column " + std::to_string(node.end.column);
    return Error { std::move(reason) };
}

Error NodeReader::missing(JsonNode const& object, std::string_view key) const
{
    // An absent field has no place of its own, so the end of the object that lacks it is reported.
    return fail(object, "missing field `" + std::string(key) + "`");
}

Error NodeReader::mismatch(JsonNode const& node, std::string_view expected) const
{
    return fail(node, "invalid type: " + describe(node) + ", expected " + std::string(expected));
}

// Nothing is converted: the number 5 is a mismatch, not "5".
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

// Accepts integer literals from 0 to `max`; `name` is the wording of what was expected. With a max
// of 255, 200 is returned, 300 and -1 are invalid values, and 1.0 is an invalid type.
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
    // Separates a real integer that is out of range here from one too large for 64 bits. A
    // negative literal fails the unsigned read and is recognised by the signed one.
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
    // The first element that is not a string ends the loop, and the error carries that element's
    // position. An empty array gives an empty list.
    for (auto const& element : node.elements)
        out.push_back(QF_TRY(string(element)));
    return out;
}

// Checks the kind and nothing else; members are left to the caller, who also supplies the wording
// of what was expected.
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

} // namespace qf
