/*
 * Checks how command-palette.json is read, by writing a text to the file, reading it and comparing
 * the resulting configuration as compact JSON. Reading is all or nothing: one bad tool or a
 * malformed version discards the whole file in favour of the default configuration, with no
 * partial result.
 */
#include "common/json_full.h"
#include "palette/palette_config.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using namespace qf::palette;

// A valid "{}" and a refused file both give this text. Rows that must prove a file was really read
// therefore use other content, such as schemaVersion 2.
std::string const DEFAULT_REPLY = R"({"schemaVersion":1,"toolActions":{}})";

class PaletteFile : public qf::test::IsolatedTest {
protected:
    std::string reply_for(std::string const& text)
    {
        qf::test::write_text(config_dir() / "command-palette.json", text);
        return qf::dump_compact(palette_config_to_json(read_palette_config_file(config_dir())));
    }
};

// Builds arrays inside one another: nested(2) is "[[]]".
std::string nested(int levels)
{
    return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
}

TEST_F(PaletteFile, ShapesAndFallbacks)
{
    struct Case {
        // Objects may also be written as arrays in field order, but one element too many is
        // refused, as in [1,{},3]. A known field given twice is refused, while for a repeated tool
        // name, or a repeated key inside arguments, the last one wins. Unknown members such as
        // "label" are skipped.
        std::string text;
        // Absent fields are written out with their defaults, and tool names and argument keys are
        // sorted.
        std::string reply;
    };
    // schemaVersion must be an unsigned 32-bit integer: 4294967295 is kept, while 4294967296, -1,
    // 1.0 and "1" are refused. In the depth rows three objects surround the arrays, so nested(124)
    // makes 127 levels and nested(125) makes 128.
    std::vector<Case> const cases {
        { "{}", DEFAULT_REPLY },
        { "[]", DEFAULT_REPLY },
        { R"({"toolActions":{"t1":{}}})",
            R"({"schemaVersion":1,"toolActions":{"t1":{"enter":"navigate","capabilityId":null,"arguments":null}}})" },
        { R"([0,{"t":["callCapability","cap.x",{"b":1,"a":{"d":2.5,"c":[1,-2]},"b":3}]}])",
            R"({"schemaVersion":0,"toolActions":{"t":{"enter":"callCapability","capabilityId":"cap.x",)"
            R"("arguments":{"a":{"c":[1,-2],"d":2.5},"b":3}}}})" },
        { R"({"schemaVersion":4294967295,"x":{"schemaVersion":"dup ok"},"toolActions":{"b":{"enter":"open",
            "capabilityId":null,"arguments":null,"label":[1]},"a":{"enter":"first"},"a":{"enter":"second"}}})",
            R"({"schemaVersion":4294967295,"toolActions":{"a":{"enter":"second","capabilityId":null,)"
            R"("arguments":null},"b":{"enter":"open","capabilityId":null,"arguments":null}}})" },
        { R"({"toolActions":{"ok":{},"bad":null}})", DEFAULT_REPLY },
        { R"({"toolActions":{"t":{"enter":null}}})", DEFAULT_REPLY },
        { R"({"toolActions":{"t":{"enter":5}}})", DEFAULT_REPLY },
        { R"({"toolActions":{"t":{"enter":"a","enter":"b"}}})", DEFAULT_REPLY },
        { R"({"toolActions":{"t":["a",null,null,null]}})", DEFAULT_REPLY },
        { R"({"toolActions":[]})", DEFAULT_REPLY },
        { R"({"schemaVersion":1.0})", DEFAULT_REPLY },
        { R"({"schemaVersion":-1})", DEFAULT_REPLY },
        { R"({"schemaVersion":"1"})", DEFAULT_REPLY },
        { R"({"schemaVersion":4294967296})", DEFAULT_REPLY },
        { R"({"schemaVersion":2,"schemaVersion":2})", DEFAULT_REPLY },
        { R"([1,{},3])", DEFAULT_REPLY },
        { "\xEF\xBB\xBF{\"schemaVersion\":2}", DEFAULT_REPLY },
        { R"({"schemaVersion":2} x)", DEFAULT_REPLY },
        { "{\"schemaVersion\":2} \n\t", R"({"schemaVersion":2,"toolActions":{}})" },
        { "{\"toolActions\":{\"\xff\":{}}}", DEFAULT_REPLY },
        { "", DEFAULT_REPLY },
        // 127 levels are read; one more is refused. Ignored members may nest deeper.
        { R"({"toolActions":{"t":{"arguments":)" + nested(124) + "}}}",
            R"({"schemaVersion":1,"toolActions":{"t":{"enter":"navigate","capabilityId":null,"arguments":)"
                + nested(124) + "}}}" },
        { R"({"toolActions":{"t":{"arguments":)" + nested(125) + "}}}", DEFAULT_REPLY },
        { R"({"schemaVersion":2,"deep":)" + nested(300) + "}", R"({"schemaVersion":2,"toolActions":{}})" },
    };
    // Cutting the text keeps the failure message readable for the deeply nested rows.
    for (auto const& c : cases)
        EXPECT_EQ(reply_for(c.text), c.reply) << c.text.substr(0, 200);
}

TEST_F(PaletteFile, MissingFileIsTheDefaultAndIsNotCreated)
{
    EXPECT_EQ(
        qf::dump_compact(palette_config_to_json(read_palette_config_file(config_dir()))), DEFAULT_REPLY);
    EXPECT_FALSE(std::filesystem::exists(config_dir() / "command-palette.json"));
    // A directory under the file's name exists but cannot be read as a file; that too must give
    // the default and not an error.
    std::filesystem::create_directories(config_dir() / "command-palette.json");
    EXPECT_EQ(
        qf::dump_compact(palette_config_to_json(read_palette_config_file(config_dir()))), DEFAULT_REPLY);
}

} // namespace
