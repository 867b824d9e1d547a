#include "knowledge_service/doc_text.h"

#include "common/json_scan.h"
#include "common/text.h"
#include "ipc/answer_text.h"
#include "knowledge_service/records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace qf::knowledge_service {

namespace {

enum class Kind { Absent, String, True, False, Null, Other };

struct Member {
    Kind kind { Kind::Absent };
    std::string_view raw; // a string's text between its quotes, escapes as written
};

Kind kind_of(JsonScanKind kind)
{
    switch (kind) {
    case JsonScanKind::String:
        return Kind::String;
    case JsonScanKind::True:
        return Kind::True;
    case JsonScanKind::False:
        return Kind::False;
    case JsonScanKind::Null:
        return Kind::Null;
    case JsonScanKind::Number:
    case JsonScanKind::Container:
        break;
    }
    return Kind::Other;
}

// Writes into a buffer sized beforehand: the text written for a checked string is never longer than its
// raw text (an escape decodes to as many bytes at most, and what is escaped again takes as many).
class Writer {
public:
    explicit Writer(std::uint8_t* at)
        : m_at(at)
    {
    }
    std::uint8_t* end() const { return m_at; }
    void skip(std::size_t bytes) { m_at += bytes; } // bytes written at end() by the caller

    // memmove: the content is written over its own raw text, never ahead of what is read.
    void put(std::string_view text)
    {
        if (m_at != reinterpret_cast<std::uint8_t const*>(text.data()))
            std::memmove(m_at, text.data(), text.size());
        m_at += text.size();
    }

    // A checked string's raw text as the compact writer writes its decoded value, in quotes.
    void string(std::string_view raw)
    {
        *m_at++ = '"';
        text(raw);
        *m_at++ = '"';
    }

    // The same without the quotes. The compact writer writes the escapes of the quote, the backslash and
    // \b \f \n \r \t as the raw text has them, so only the escapes \/ and \u end a run of bytes copied as
    // they are. The text may be written over the raw text itself at or before its start: what an escape
    // decodes to is never longer than the escape, and each escape is read before its bytes are written.
    void text(std::string_view raw)
    {
        std::size_t run = 0;
        for (std::size_t i = json_next_backslash(raw.data(), 0, raw.size()); i < raw.size();
             i = json_next_backslash(raw.data(), i, raw.size())) {
            char e = raw[i + 1];
            if (e != 'u' && e != '/') {
                i += 2;
                continue;
            }
            put(raw.substr(run, i - run));
            i = run = decoded(raw, i);
        }
        put(raw.substr(run));
    }

    // The same where the check pass gave the offsets of the \/ and \u escapes, `base` the offset of the
    // raw text: runs between them are copied with no search.
    void text(std::string_view raw, std::uint32_t const* escape, std::uint32_t const* last, std::size_t base)
    {
        std::size_t run = 0;
        for (; escape != last; ++escape) {
            auto i = *escape - base;
            put(raw.substr(run, i - run));
            run = decoded(raw, i);
        }
        put(raw.substr(run));
    }

    // A decoded code point as the compact writer writes it.
    void code_point(char32_t cp)
    {
        static constexpr char HEX[] = "0123456789abcdef";
        switch (cp) {
        case '"':
            put("\\\"");
            break;
        case '\\':
            put("\\\\");
            break;
        case '\b':
            put("\\b");
            break;
        case '\f':
            put("\\f");
            break;
        case '\n':
            put("\\n");
            break;
        case '\r':
            put("\\r");
            break;
        case '\t':
            put("\\t");
            break;
        default:
            if (cp < 0x20) {
                put("\\u00");
                *m_at++ = static_cast<std::uint8_t>(HEX[cp >> 4]);
                *m_at++ = static_cast<std::uint8_t>(HEX[cp & 15]);
            } else {
                utf8(cp);
            }
        }
    }

private:
    // Writes the \/ or \u escape (with a surrogate pair's second) at `i` of the raw text; the offset past it.
    std::size_t decoded(std::string_view raw, std::size_t i)
    {
        if (raw[i + 1] == '/') {
            code_point('/');
            return i + 2;
        }
        auto unit = [&](std::size_t at) {
            char32_t v = 0;
            for (std::size_t k = 0; k < 4; ++k)
                v = v * 16 + static_cast<char32_t>(hex_digit_value(raw[at + k]));
            return v;
        };
        char32_t cp = unit(i + 2);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            code_point(0x10000 + ((cp - 0xD800) << 10) + (unit(i + 8) - 0xDC00));
            return i + 12;
        }
        code_point(cp);
        return i + 6;
    }

    void utf8(char32_t cp)
    {
        if (cp < 0x80) {
            *m_at++ = static_cast<std::uint8_t>(cp);
        } else if (cp < 0x800) {
            *m_at++ = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
            *m_at++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *m_at++ = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
            *m_at++ = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            *m_at++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        } else {
            *m_at++ = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
            *m_at++ = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            *m_at++ = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            *m_at++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
        }
    }

    std::uint8_t* m_at;
};

struct Members {
    Member ok, path, root, content;
};

// The members read_doc reads, checked on the text; false when the pass cannot vouch for the text.
bool checked_members(std::string_view text, Members& out, std::vector<std::uint32_t>* escapes)
{
    JsonScanner scan(text);
    scan.note_decoded_escapes(escapes);
    scan.space();
    bool whole = scan.object([&out](std::string_view key, JsonScanKind kind, std::string_view raw) {
        if (key.find('\\') != std::string_view::npos)
            return false; // an escaped name could be one of ours
        Member value { kind_of(kind), raw };
        // The last of members with the same name counts, as in the tree.
        if (key == "ok")
            out.ok = value;
        else if (key == "path")
            out.path = value;
        else if (key == "root")
            out.root = value;
        else if (key == "content")
            out.content = value;
        return true;
    });
    if (!whole)
        return false;
    scan.space();
    return scan.at_end();
}

// The answer written over the reply's own bytes, which are left as they came when the pass cannot vouch
// for them (the tree reader then reads them). The whole reply is checked first, so nothing is written
// unless all of it can be; then the content, most of the answer, is written at its place in the answer
// from its raw text in the same buffer, with no second buffer of the answer's size.
bool answer_in_place(std::vector<std::uint8_t>& buffer)
{
    std::string_view text(reinterpret_cast<char const*>(buffer.data()), buffer.size());
    Members members;
    // The offsets of the escapes the content's writer decodes (a few hundred KiB for a 4 MiB document
    // written with \u escapes); without them it searches the text for them.
    std::vector<std::uint32_t> escapes;
    bool noted = text.size() <= UINT32_MAX;
    try {
        // Room for one escape in 16 bytes at first: a block only touched as far as it is filled.
        if (noted)
            escapes.reserve(text.size() / 16);
        if (!checked_members(text, members, noted ? &escapes : nullptr))
            return false;
    } catch (std::bad_alloc const&) {
        escapes = {};
        noted = false;
        members = {};
        if (!checked_members(text, members, nullptr))
            return false;
    }
    auto const& [ok, path, root, content] = members;
    // Anything read_doc would refuse is left to it, for its text.
    if ((ok.kind != Kind::Absent && ok.kind != Kind::True && ok.kind != Kind::False)
        || path.kind != Kind::String
        || (root.kind != Kind::Absent && root.kind != Kind::Null && root.kind != Kind::String)
        || content.kind != Kind::String)
        return false;
    std::vector<std::uint8_t> head(path.raw.size() + root.raw.size() + 64);
    Writer write(head.data());
    write.put(ok.kind == Kind::True ? "{\"ok\":true,\"path\":" : "{\"ok\":false,\"path\":");
    write.string(path.raw);
    write.put(",\"root\":");
    if (root.kind == Kind::String)
        write.string(root.raw);
    else
        write.put("null");
    write.put(",\"content\":\"");
    auto head_size = static_cast<std::size_t>(write.end() - head.data());
    auto content_at = static_cast<std::size_t>(content.raw.data() - text.data());
    auto content_raw = content.raw.size();
    // A short reply can have a longer answer (the members it leaves out are written); the content's text
    // written is never longer than its raw text.
    auto room = head_size + content_raw + 2;
    if (buffer.size() < room)
        buffer.resize(room);
    auto* base = buffer.data();
    std::string_view raw(reinterpret_cast<char const*>(base + content_at), content_raw);
    // Written where it will stay when the head is no longer than what came before the content, else over
    // its raw text and then moved up behind the head.
    auto at = std::min(head_size, content_at);
    Writer content_writer(base + at);
    if (noted) {
        auto first = std::lower_bound(escapes.begin(), escapes.end(), content_at);
        auto last = std::lower_bound(first, escapes.end(), content_at + content_raw);
        content_writer.text(raw, escapes.data() + (first - escapes.begin()),
            escapes.data() + (last - escapes.begin()), content_at);
    } else {
        content_writer.text(raw);
    }
    auto content_size = static_cast<std::size_t>(content_writer.end() - (base + at));
    if (at != head_size)
        std::memmove(base + head_size, base + at, content_size);
    std::memcpy(base, head.data(), head_size);
    base[head_size + content_size] = '"';
    base[head_size + content_size + 1] = '}';
    buffer.resize(head_size + content_size + 2);
    return true;
}

} // namespace

TextReply read_doc_text(std::vector<std::uint8_t> text)
{
    TextReply read;
    if (answer_in_place(text)) {
        read.record = ipc::serialized_answer(std::move(text));
        return read;
    }
    Json value;
    try {
        value = Json::parse(text.begin(), text.end());
    } catch (Json::exception const& e) {
        read.decode_error = std::string(e.what());
        return read;
    }
    read.record = read_doc(value);
    return read;
}

} // namespace qf::knowledge_service
