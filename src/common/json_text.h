#pragma once

// Writes compact JSON text straight into a byte buffer, for answers too large to build as a value tree
// first. The text is the same as dump_compact of the equivalent value: strings are escaped the same way
// (quote, backslash and control characters; other bytes as they are, so UTF-8 passes through).

#include <cstdint>
#include <string_view>
#include <vector>

namespace qf {

void append_json_string(std::vector<std::uint8_t>& out, std::string_view text);

class JsonTextWriter {
public:
    explicit JsonTextWriter(std::vector<std::uint8_t>& out)
        : m_out(out)
    {
    }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // An object member's name; the value follows with one of the calls below.
    void key(std::string_view name);
    void string(std::string_view text);
    void number(std::uint64_t value);
    void boolean(bool value);
    void null();
    // A value already written as compact JSON text (one complete value), put in as it is.
    void value_text(std::string_view json);

private:
    void open(char bracket);
    void close(char bracket);
    void before_value();
    void raw(std::string_view text) { m_out.insert(m_out.end(), text.begin(), text.end()); }

    std::vector<std::uint8_t>& m_out;
    std::vector<bool> m_first; // per open container: no member written yet
    bool m_after_key { false };
};

} // namespace qf
