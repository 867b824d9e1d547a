/*
 * Compares JSON text written straight into a byte vector with what dump_compact gives for an equal
 * qf::Json value. The text comes from append_json_string, JsonTextWriter or JsonPieceBuffer, and
 * text_of turns the bytes into a string for the comparison. The expected trees add their keys in
 * the same order as the writes, so a difference in commas, escapes, numbers or order shows up as
 * unequal strings.
 */
#include "common/json_full.h"
#include "common/json_text.h"

#include <gtest/gtest.h>

namespace {

std::string text_of(std::vector<std::uint8_t> const& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The writer must give exactly what dump_compact gives, byte for byte, whatever the strings hold.
TEST(JsonText, StringsAreEscapedExactlyAsTheValueDump)
{
    // The nul case passes its length, 12, because a string built from the bare literal would end
    // at the nul. The broken case ends with a byte that opens a two-byte sequence and has no
    // second byte.
    std::string const cases[] = {
        "",
        "plain name.txt",
        "quote \" and backslash \\",
        std::string("nul \0 inside", 12),
        "\b\f\n\r\t\x01\x1f\x7f",
        "日本語 ünïcödé 😀",
        "broken \xff\xfe utf-8 \xc3",
        "/a/b\\c",
    };
    for (auto const& value : cases) {
        std::vector<std::uint8_t> out;
        qf::append_json_string(out, value);
        EXPECT_EQ(text_of(out), qf::dump_compact(qf::Json(value))) << qf::dump_compact(qf::Json(value));
    }
}

TEST(JsonText, NestedValuesMatchTheValueDump)
{
    std::vector<std::uint8_t> out;
    // No call here writes a comma or colon: the writer places them itself from the order of the
    // calls.
    qf::JsonTextWriter w(out);
    w.begin_object();
    w.key("path");
    w.string("/x");
    w.key("entries");
    w.begin_array();
    for (int i = 0; i < 2; ++i) {
        w.begin_object();
        w.key("name");
        w.string("n" + std::to_string(i));
        w.key("size");
        // The largest unsigned 64-bit value, which would not survive a detour through a signed
        // integer or a double.
        w.number(18446744073709551615ULL);
        w.key("isLink");
        w.boolean(i == 1);
        w.key("modifiedMs");
        w.null();
        w.end_object();
    }
    w.end_array();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("none");
    w.begin_object();
    w.end_object();
    w.end_object();

    qf::Json expected = qf::Json::object();
    expected["path"] = "/x";
    expected["entries"] = qf::Json::array();
    for (int i = 0; i < 2; ++i)
        expected["entries"].push_back(qf::Json { { "name", "n" + std::to_string(i) },
            { "size", 18446744073709551615ULL }, { "isLink", i == 1 }, { "modifiedMs", nullptr } });
    expected["empty"] = qf::Json::array();
    expected["none"] = qf::Json::object();
    EXPECT_EQ(text_of(out), qf::dump_compact(expected));
}

// Rows written by hand through the piece buffer: the same text as the value dump, also where the strings
// need escaping, are longer than the buffer or fill it up to its last byte.
TEST(JsonText, PieceBufferMatchesTheValueDump)
{
    std::vector<std::string> const names { "plain", "quote \" \\ tab\t", "broken \xff utf-8", "ünï",
        std::string(1500, 'x'), std::string(1019, 'y'), std::string(1022, 'z'), "" };
    std::vector<std::uint8_t> out;
    qf::Json expected = qf::Json::array();
    {
        // The block ends the buffer's life before out is read, so that no text still held in rows
        // can be absent from the comparison.
        qf::JsonPieceBuffer rows(out);
        rows.literal("[");
        for (size_t i = 0; i < names.size(); ++i) {
            // literal adds nothing of its own, so the comma between rows is written by hand and
            // left out before the first.
            if (i > 0)
                rows.literal(",");
            rows.literal("{\"name\":");
            rows.string(names[i]);
            rows.literal(",\"size\":");
            rows.number(i == 0 ? 18446744073709551615ULL : i);
            rows.literal(",\"modifiedMs\":null}");
            expected.push_back(qf::Json { { "name", names[i] },
                { "size", i == 0 ? 18446744073709551615ULL : i }, { "modifiedMs", nullptr } });
        }
        rows.literal("]");
    }
    EXPECT_EQ(text_of(out), qf::dump_compact(expected));
}

} // namespace
