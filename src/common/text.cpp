/*
 * Converts, trims, compares, cuts and escapes text held as raw bytes that may or may not be
 * well-formed UTF-8. One decoder, utf8_prefix, decides what counts as well-formed: decode_utf8
 * turns its answer into all or nothing for validation, trimming and splitting, while
 * for_each_scalar turns it into replacement characters for the conversions. The functions share no
 * state, so calls need no order. Trimming returns views into the caller's bytes, which must
 * outlive them; the other text results are new strings, or are appended to a string the caller
 * passes in.
 */
#include "common/text.h"

#include <cstring>

namespace qf {

// Changes only the bytes A to Z, whatever the locale, so multi-byte UTF-8 sequences pass through
// and the length stays the same.
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b)
{
    // Folding never changes a length, so unequal sizes settle the answer, and the loop may index b
    // with a's range.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// An empty prefix matches any text, even an empty one.
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

// Knows the six ASCII blanks only; trim_unicode_space also takes the wider ones such as U+00A0. A
// text of nothing but blanks gives an empty view.
std::string_view trim_view(std::string_view text)
{
    auto is_space
        = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

namespace {

// How far the bytes at `at` form the start of a well-formed sequence: sets `length` to the sequence's
// full length and answers how many of its bytes are present and valid (equal to length when complete).
std::size_t utf8_prefix(std::string_view text, std::size_t at, std::size_t& length, char32_t& cp)
{
    auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
        length = 1;
        cp = c;
        return 1;
    }
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // Leads C0 and C1 are left out because they could only encode values below 0x80, which have a
    // one-byte form. They fall to the last branch with stray continuation bytes and F5 to FF,
    // where 0 valid bytes against length 1 marks the lead itself as bad.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
        if (c == 0xE0)
            low = 0xA0; // overlong
        else if (c == 0xED)
            high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
        if (c == 0xF0)
            low = 0x90; // overlong
        else if (c == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        length = 1;
        return 0;
    }
    std::size_t valid = 1;
    // Stops at the end of the text or at the first bad byte, so a result below length covers both
    // cut-off and broken sequences. E2 82 followed by "A" gives 2 of 3; E0 80 gives 1 of 3, as 80
    // lies under the raised limit A0.
    for (; valid < length && at + valid < text.size(); ++valid) {
        auto cc = static_cast<unsigned char>(text[at + valid]);
        bool ok = valid == 1 ? (cc >= low && cc <= high) : (cc & 0xC0) == 0x80;
        if (!ok)
            break;
        cp = (cp << 6) | (cc & 0x3F);
    }
    return valid;
}

} // namespace

// Returns the bytes used, or 0 at the end of the text and on an ill-formed sequence. On 0 the
// caller's cp is left untouched, so check the length before reading it.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& cp)
{
    if (at >= text.size())
        return 0;
    std::size_t length = 0;
    char32_t value = 0;
    if (utf8_prefix(text, at, length, value) != length)
        return 0;
    cp = value;
    return length;
}

// Finds the longest prefix within max_bytes that doesn't split a character. For "a€" (61 E2 82 AC)
// and a limit of 3, the cut starts on AC, backs over 82 to E2 and gives 1.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text.size();
    // A sequence is at most four bytes: back over up to three continuation bytes to the one that starts it.
    auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    std::size_t cut = max_bytes;
    for (int steps = 0; steps < 3 && cut > 0 && continues(cut); ++steps)
        --cut;
    // Still on a continuation byte after three steps means the text isn't UTF-8 there, so there is
    // no boundary to respect and the plain byte limit applies.
    return continues(cut) ? max_bytes : cut;
}

// Joins the three parts within NAME_BYTES_MAX bytes, shortening the stem first so that mark and
// extension survive. Were the limit 10, "abcdefgh", "~1" and ".txt" would leave 10 - 2 - 4 = 4
// bytes and give "abcd~1.txt".
std::string fit_name(std::string_view stem, std::string_view mark, std::string_view extension)
{
    std::string out;
    if (stem.size() + mark.size() + extension.size() <= NAME_BYTES_MAX) {
        out.append(stem).append(mark).append(extension);
        return out;
    }
    // The strict comparison leaves at least one byte for the stem and keeps the subtraction below
    // from wrapping. One byte may still be too few for a multi-byte first character; kept is then
    // 0 and the fallback takes over.
    if (mark.size() + extension.size() < NAME_BYTES_MAX) {
        auto kept = utf8_prefix_length(stem, NAME_BYTES_MAX - mark.size() - extension.size());
        if (kept > 0) {
            out.append(stem.substr(0, kept)).append(mark).append(extension);
            return out;
        }
    }
    // The extension leaves no room for a character of the stem: the whole is cut, the mark kept.
    std::string whole = std::string(stem) + std::string(extension);
    auto room = mark.size() < NAME_BYTES_MAX ? NAME_BYTES_MAX - mark.size() : 0;
    out.append(whole.substr(0, utf8_prefix_length(whole, room)));
    // When the mark fits, room was set aside for it and it is appended whole; a mark longer than
    // the limit is itself cut to the limit.
    out.append(mark.substr(0, NAME_BYTES_MAX - out.size()));
    return out;
}

bool is_valid_utf8(std::string_view text)
{
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        auto len = decode_utf8(text, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

// Writes one to four bytes by the size of cp: U+20AC becomes E2 82 AC. The value isn't checked, so
// callers pass a Unicode scalar value; utf16_to_utf8 replaces lone surrogates before calling.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Calls emit(cp, bytes) for each scalar value of text, with U+FFFD for each ill-formed part.
template<typename Emit> void for_each_scalar(std::string_view text, Emit&& emit)
{
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        char32_t cp = 0;
        auto valid = utf8_prefix(text, i, length, cp);
        if (valid == length) {
            emit(cp, text.substr(i, length));
            i += length;
        } else {
            emit(char32_t { 0xFFFD }, std::string_view("\xEF\xBF\xBD"));
            // Skips the valid start of a broken sequence as one unit, so E2 82 "A" yields one
            // U+FFFD and then "A". With no valid byte it still moves on by one, without which the
            // loop would never end.
            i += valid == 0 ? 1 : valid;
        }
    }
}

} // namespace

std::string to_valid_utf8(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    // A single bad byte grows to the three bytes of U+FFFD, so the result can be longer than the
    // input; the extra 8 only spares a reallocation when few are bad.
    out.reserve(bytes.size() + 8);
    for_each_scalar(bytes, [&](char32_t, std::string_view utf8) { out.append(utf8); });
    return out;
}

bool is_unicode_space(char32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680
        || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F
        || cp == 0x3000;
}

std::string_view trim_unicode_space_start(std::string_view text)
{
    char32_t cp;
    while (!text.empty()) {
        auto len = decode_utf8(text, 0, cp);
        // An ill-formed byte counts as content and ends the trimming.
        if (len == 0 || !is_unicode_space(cp))
            break;
        text.remove_prefix(len);
    }
    return text;
}

std::string_view trim_unicode_space(std::string_view text)
{
    text = trim_unicode_space_start(text);
    char32_t cp;
    while (!text.empty()) {
        // Step back to the start of the last scalar (white space is at most three bytes).
        std::size_t start = text.size() - 1;
        while (
            start > 0 && text.size() - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto len = decode_utf8(text, start, cp);
        // The decoded character must reach exactly to the end. In a space followed by a stray 80,
        // the step back lands on the space, which ends one byte short, so nothing is trimmed.
        if (len == 0 || start + len != text.size() || !is_unicode_space(cp))
            break;
        text.remove_suffix(len);
    }
    return text;
}

// Runs of white space separate words and never produce empty ones, so blank text gives an empty
// list.
std::vector<std::string> split_unicode_space(std::string_view text)
{
    std::vector<std::string> out;
    std::string current;
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        auto len = decode_utf8(text, i, cp);
        if (len != 0 && is_unicode_space(cp)) {
            if (!current.empty())
                out.push_back(std::move(current));
            // A moved-from string has an unspecified value; clearing it gives the next word an
            // empty start.
            current.clear();
        } else {
            // Ill-formed bytes are kept unchanged, one at a time, as part of the word.
            len = len == 0 ? 1 : len;
            current.append(text.substr(i, len));
        }
        i += len;
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input: no character or replacement takes more UTF-16 units than the bytes it
    // came from.
    out.reserve(text.size());
    for_each_scalar(text, [&](char32_t cp, std::string_view) {
        if (cp >= 0x10000) {
            // Splits the 20 bits above 0x10000 into a surrogate pair: U+1F600 leaves 0xF600,
            // giving D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    });
    return out;
}

// Unpaired surrogates either fail the whole conversion with nullopt or each become U+FFFD, as the
// caller chooses.
std::optional<std::string> utf16_to_utf8(std::u16string_view units, Surrogates unpaired)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            // Reverses the split in utf8_to_utf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra increment then passes the low half, which would otherwise count
            // as unpaired.
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (unpaired == Surrogates::Refuse)
                return std::nullopt;
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// Bytes 41 00 read as 0x0041 in little-endian order and as 0x4100 otherwise. A last odd byte is
// dropped, and surrogates aren't checked here.
std::u16string utf16_units_of(std::string_view bytes, ByteOrder order)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(
            static_cast<char16_t>(order == ByteOrder::LittleEndian ? (a | (b << 8)) : ((a << 8) | b)));
    }
    return units;
}

// Shifts rather than copies memory, so the low byte comes first on any host. No byte-order mark is
// written.
void append_utf16le(std::string& out, std::u16string_view units)
{
    for (auto unit : units) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
}

// Decodes once, without rescanning: "%2541" becomes "%41". A percent sign without two hex digits
// after it stays as written, as does "+". The result may hold any bytes, including NUL or invalid
// UTF-8.
std::string percent_decode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string decode_octal_escapes(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            // The first digit stops at 3 so that the value fits a byte: \377 is 3 * 64 + 7 * 8 + 7
            // = 255, and \040 is a space. Other backslashes are copied as they are.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Works byte by byte, so each byte of a multi-byte character gets its own escape unless keep lists
// it. A percent sign is escaped too unless kept, so encoding twice changes the text again.
std::string percent_encode(std::string_view text, std::string_view keep)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == '~' || (c != 0 && keep.find(static_cast<char>(c)) != keep.npos);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex_digit_upper(c >> 4));
            out.push_back(hex_digit_upper(c));
        }
    }
    return out;
}

std::string os_error_text(int error_number)
{
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::string redact_url(std::string_view url)
{
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::string(url);
    auto start = scheme + 3;
    auto end = url.find_first_of("/?#", start);
    auto authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(start + at));
}

// Replaces each occurrence of url in a longer text, such as a message that quotes it. Only the
// exact spelling matches; a url with nothing to hide returns the text unchanged.
std::string redact_url_in(std::string text, std::string_view url)
{
    auto redacted = redact_url(url);
    if (url.empty() || redacted == url)
        return text;
    // The search resumes after the inserted text, so a replacement is never scanned again.
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at + redacted.size()))
        text.replace(at, url.size(), redacted);
    return text;
}

} // namespace qf
