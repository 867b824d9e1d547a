/*
 * Exercises the text helpers with fixed inputs: UTF-8 checking and repair, trimming and splitting,
 * UTF-16 conversion, percent and octal escapes, and fitting file names to a byte limit. Input is
 * written as raw bytes in many places, because the cases that matter are ill-formed or cut
 * sequences. The last test uses the UTF-8 check on the fitted names as well, since a cut inside a
 * character would break it.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Text, Utf8Validation)
{
    EXPECT_TRUE(qf::is_valid_utf8("plain"));
    EXPECT_TRUE(qf::is_valid_utf8("\xE4\xB8\xAD\xE6\x96\x87"));
    EXPECT_FALSE(qf::is_valid_utf8("\xC0\xAF")); // overlong "/"
    EXPECT_FALSE(qf::is_valid_utf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(qf::is_valid_utf8("\xE4\xB8")); // cut short
    EXPECT_FALSE(qf::is_valid_utf8("\xFF"));
}

TEST(Text, CaseAndTrim)
{
    EXPECT_TRUE(qf::equals_ignore_ascii_case("TrUe", "true"));
    // The comparison does not trim: a trailing space makes the texts differ.
    EXPECT_FALSE(qf::equals_ignore_ascii_case("true ", "true"));
    EXPECT_EQ(qf::trim("  a b \t\n"), "a b");
    // On Linux, 2 is ENOENT; the number is repeated after the system's text.
    EXPECT_EQ(qf::os_error_text(2), "No such file or directory (os error 2)");
}

// One replacement stands for the longest start of a valid sequence, otherwise for a single byte.
// E4 B8 could still have become a character and gives one mark; in ED A0 80 the A0 may not follow
// ED, so each of the three bytes gets its own.
TEST(Text, LossyConversionReplacesEachIllFormedPart)
{
    struct Case {
        std::string in, out;
    };
    // U+FFFD, the replacement character, in UTF-8.
    std::string const R = "\xEF\xBF\xBD";
    for (auto const& c : std::vector<Case> {
             { "plain \xC3\xA9", "plain \xC3\xA9" },
             { "a\xFF"
               "b",
                 "a" + R + "b" },
             { "\xC0\xAF", R + R }, // overlong "/": no valid prefix at all
             { "\xE4\xB8"
               "x",
                 R + "x" }, // cut sequence: one replacement
             { "\xED\xA0\x80", R + R + R }, // surrogate
             { "\xF4\x90\x80\x80", R + R + R + R }, // above U+10FFFF
             { "\xF0\x9F\x98", R }, // cut at the end
         })
        EXPECT_EQ(qf::to_valid_utf8(c.in), c.out) << c.in;
}

TEST(Text, UnicodeSpaceTrimmingAndSplitting)
{
    // NBSP, ideographic space, line separator around a name; an overlong space is not white space.
    EXPECT_EQ(qf::trim_unicode_space("\xC2\xA0\xE3\x80\x80 name \xE2\x80\xA8\t"), "name");
    // Trimming the start leaves white space at the end alone, the no-break space included.
    EXPECT_EQ(qf::trim_unicode_space_start("\xE2\x80\x83 name \xC2\xA0"), "name \xC2\xA0");
    EXPECT_EQ(qf::trim_unicode_space("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0");
    EXPECT_EQ(qf::trim_unicode_space("x\xA0"), "x\xA0"); // a lone continuation byte stays
    EXPECT_EQ(qf::trim_unicode_space("\xE3\x80\x80"), "");
    // Runs of spaces give no empty pieces, and an ill-formed byte stays in its piece. The literal
    // is in two parts because a "b" straight after \x89 would be read as another hex digit.
    EXPECT_EQ(qf::split_unicode_space(" a\xE2\x80\x89"
                                      "b  c\xFF "),
        (std::vector<std::string> { "a", "b", "c\xFF" }));
}

TEST(Text, Utf16BothWays)
{
    // U+1F600 lies above U+FFFF and becomes a pair: less 0x10000 it is 0xF600, whose upper ten
    // bits give D83D and lower ten DE00.
    EXPECT_EQ(
        qf::utf8_to_utf16("a\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string { u'a', 0xE9, 0xD83D, 0xDE00 }));
    EXPECT_EQ(qf::utf8_to_utf16("a\xFF"), (std::u16string { u'a', 0xFFFD }));
    std::u16string unpaired { u'a', 0xD800, u'b' };
    // One unpaired surrogate makes the whole conversion fail under Refuse; under Replace just that
    // unit is exchanged for U+FFFD.
    EXPECT_EQ(qf::utf16_to_utf8(unpaired, qf::Surrogates::Refuse), std::nullopt);
    EXPECT_EQ(qf::utf16_to_utf8(unpaired, qf::Surrogates::Replace),
        "a\xEF\xBF\xBD"
        "b");
    EXPECT_EQ(
        qf::utf16_to_utf8(std::u16string { 0xD83D, 0xDE00 }, qf::Surrogates::Refuse), "\xF0\x9F\x98\x80");
    // The length is passed because the text contains zero bytes. Little-endian pairs 61 00 and 00
    // 62 give 0x0061 and 0x6200, and the odd fifth byte is dropped.
    EXPECT_EQ(qf::utf16_units_of(std::string("a\0\0b\0", 5), qf::ByteOrder::LittleEndian),
        (std::u16string { u'a', 0x6200 }));
    EXPECT_EQ(qf::utf16_units_of(std::string("\0a", 2), qf::ByteOrder::BigEndian), u"a");
    std::string bytes;
    qf::append_utf16le(bytes, u"a\u00E9");
    EXPECT_EQ(bytes, std::string("a\0\xE9\0", 4));
}

TEST(Text, PercentAndHex)
{
    // The second argument lists characters to leave as they are, so the slashes survive here but
    // become %2F in the next call. Encoding works byte by byte, which gives é two escapes.
    EXPECT_EQ(qf::percent_encode("/a b/\xC3\xA9~%", "/"), "/a%20b/%C3%A9~%25");
    EXPECT_EQ(qf::percent_encode("a/b"), "a%2Fb");
    EXPECT_EQ(qf::percent_decode(qf::percent_encode("x y\xFF", "/")), "x y\xFF");
    // A percent sign without two hex digits after it is kept as written, and decoding goes on
    // behind it.
    EXPECT_EQ(qf::percent_decode("100%"), "100%");
    EXPECT_EQ(qf::percent_decode("%zz%4a"), "%zzJ");
    EXPECT_EQ(qf::hex_digit_value('f'), 15);
    EXPECT_EQ(qf::hex_digit_value('G'), -1);
    // The low four bits decide: 0xAB gives B.
    EXPECT_EQ(qf::hex_digit_upper(0xAB), 'B');
}

TEST(Text, OctalEscapesDecodeOneByteEach)
{
    // Octal 040 is 32, a space, and 134 is 92, a backslash.
    EXPECT_EQ(qf::decode_octal_escapes("/mnt/my\\040disk\\134x"), "/mnt/my disk\\x");
    EXPECT_EQ(qf::decode_octal_escapes("\\377"), "\xFF");
    EXPECT_EQ(qf::decode_octal_escapes("a\\400b"), "a\\400b"); // past one byte: kept as written
    // An escape needs three octal digits. Here 8 is not one, and in the next case the text ends
    // after two.
    EXPECT_EQ(qf::decode_octal_escapes("a\\08"), "a\\08");
    EXPECT_EQ(qf::decode_octal_escapes("end\\04"), "end\\04");
}

// Made names keep their mark and extension and lose bytes of the stem, whole characters only.
TEST(Text, MadeNamesFitTheLengthOfANameByShorteningTheStem)
{
    // Its three bytes let a byte limit fall inside a character.
    std::string const wide = "\xE6\x96\x87"; // three bytes
    auto repeat = [](std::string const& piece, size_t times) {
        std::string out;
        for (size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // The limit is 255 bytes for the whole name. With " (2)" and ".txt" taking 8, the stem may
    // keep 247, so 250 letters lose three.
    struct Case {
        std::string stem, mark, extension, expected;
    } const cases[] = {
        { "report", " (2)", ".txt", "report (2).txt" },
        { std::string(250, 'a'), " (2)", ".txt", std::string(247, 'a') + " (2).txt" },
        { std::string(251, 'a'), "", ".txt", std::string(251, 'a') + ".txt" }, // fits as it is
        { std::string(255, 'a'), "", "", std::string(255, 'a') },
        { std::string(256, 'a'), "", "", std::string(255, 'a') },
        // 84 characters of three bytes: 252 bytes; with " (2).txt" only 82 characters stay (246 bytes).
        { repeat(wide, 84), " (2)", ".txt", repeat(wide, 82) + " (2).txt" },
        { "x" + repeat(wide, 84), " - Copy (10)", ".md", "x" + repeat(wide, 79) + " - Copy (10).md" },
        // An extension that leaves no room for the stem is cut with it; the mark stays last.
        { "a", " (2)", "." + std::string(260, 'e'), "a." + std::string(249, 'e') + " (2)" },
    };
    for (auto const& c : cases) {
        auto made = qf::fit_name(c.stem, c.mark, c.extension);
        EXPECT_EQ(made, c.expected) << c.stem.size() << "+" << c.mark << "+" << c.extension.size();
        EXPECT_LE(made.size(), qf::NAME_BYTES_MAX);
        EXPECT_TRUE(qf::is_valid_utf8(made));
    }
    // Two bytes would cut into the wide character, so the prefix goes back to the end of "a".
    EXPECT_EQ(qf::utf8_prefix_length("a" + wide, 2), 1u);
    EXPECT_EQ(qf::utf8_prefix_length("a" + wide, 4), 4u);
    EXPECT_EQ(qf::utf8_prefix_length("\x80\x80\x80\x80\x80", 4), 4u); // ill-formed: cut where the limit is
}

} // namespace
