#pragma once

// Text helpers shared by all subsystems: UTF-8 edges of paths, ASCII case, trimming, strict UTF-8
// decoding, UTF-16, percent-encoding, hex digits, errno texts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// Paths become UTF-8 text only at the JSON edge. On this host a path's native form is already bytes.
inline std::string path_to_utf8(std::filesystem::path const& path) { return path.string(); }
inline std::filesystem::path path_from_utf8(std::string_view text)
{
    return std::filesystem::path(std::string(text));
}

std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);
// ASCII white space (space, \t \n \v \f \r) at both ends removed.
std::string_view trim_view(std::string_view text);
inline std::string trim(std::string_view text) { return std::string(trim_view(text)); }

// Strict UTF-8: decodes the scalar value that starts at `at` into cp and answers its length in bytes, or
// 0 when the bytes there are not well-formed (overlong forms, surrogates, values above U+10FFFF, cut or
// broken sequences are all refused).
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& cp);
bool is_valid_utf8(std::string_view text);
// Appends one code point as UTF-8 (the caller has checked it is a valid scalar value).
void append_utf8(std::string& out, char32_t cp);
// The text with each ill-formed part replaced by U+FFFD: one replacement per maximal part of a
// sequence that could have been well-formed, one per other byte.
std::string to_valid_utf8(std::string_view bytes);

// The most bytes one name of a folder entry may take here; a longer name fails with "File name too long".
inline constexpr std::size_t NAME_BYTES_MAX = 255;
// The length of text's longest start of at most max_bytes that does not end inside a UTF-8 sequence.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes);
// A made name: stem, then mark, then extension ("report" " (2)" ".txt"), within NAME_BYTES_MAX bytes.
// The stem is cut short as far as needed, never inside a UTF-8 sequence. An extension too long to leave
// room for a character of the stem is not kept apart: stem and extension are cut as one, the mark last.
std::string fit_name(std::string_view stem, std::string_view mark, std::string_view extension = {});

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp);
// Unicode White_Space removed at both ends, or at the start only. Bytes that are not well-formed UTF-8
// are never white space.
std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_unicode_space_start(std::string_view text);
// Splits at runs of Unicode White_Space; no empty pieces.
std::vector<std::string> split_unicode_space(std::string_view text);

// UTF-16 code units of UTF-8 text; ill-formed parts become U+FFFD as in to_valid_utf8.
std::u16string utf8_to_utf16(std::string_view text);
// UTF-8 of UTF-16 code units. Unpaired surrogates refuse the whole text (Surrogates::Refuse answers
// nullopt) or become U+FFFD (Surrogates::Replace).
enum class Surrogates { Refuse, Replace };
std::optional<std::string> utf16_to_utf8(std::u16string_view units, Surrogates unpaired);
// UTF-16 code units read from bytes, two per unit; an odd last byte is ignored.
enum class ByteOrder { LittleEndian, BigEndian };
std::u16string utf16_units_of(std::string_view bytes, ByteOrder order);
// Appends the units as UTF-16LE bytes.
void append_utf16le(std::string& out, std::u16string_view units);

// The value of one hex digit (either case), -1 for any other character. Inline: readers of long texts
// call it for every digit of every escape.
inline int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
// The upper-case hex digit of value & 15.
inline char hex_digit_upper(unsigned value) { return "0123456789ABCDEF"[value & 15]; }
// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);
// Escapes every byte as "%XX" (upper-case digits) except ASCII letters, digits, "-", "_", ".", "~" and
// those in `keep` (a path keeps "/").
std::string percent_encode(std::string_view text, std::string_view keep = "");
// Decodes "\ooo" escapes of one byte (\000 to \377), as the kernel's mount table writes blanks and
// backslashes in its fields; a "\" not followed by such three digits stays as it is.
std::string decode_octal_escapes(std::string_view text);

// "file://" and the percent-encoded absolute path.
inline std::string file_uri(std::string_view absolute_path)
{
    return "file://" + percent_encode(absolute_path, "/");
}

// The URL with any user information replaced by "***", for error texts: credentials are never shown.
std::string redact_url(std::string_view url);
// The text with every occurrence of url replaced by its redacted form.
std::string redact_url_in(std::string text, std::string_view url);

// "No such file or directory (os error 2)": an operating-system error of a file or process call.
std::string os_error_text(int error_number);

} // namespace qf
