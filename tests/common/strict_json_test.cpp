/*
 * Feeds JSON texts to one strict reader and pins down what comes back: a tree with literals and
 * end positions, a plain value, or an error text. read_json_tree yields nodes, which json_of_node
 * turns into a plain value and NodeReader reads as typed values; read_json_value gives the plain
 * value in one call. The options choose the wording of errors, what a repeated key does, whether a
 * byte order mark is skipped and how deep containers may nest.
 */
#include "common/json_full.h"
#include "common/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qf::JsonByteOrderMark;
using qf::JsonDuplicates;
using qf::JsonMessages;
using qf::JsonNode;
using qf::read_json_tree;
using qf::read_json_value;

// Flattens a read to one string, so a table row can expect either an exact message or the word
// "read" for success. The default options refuse repeated keys and a byte order mark.
std::string error_of(std::string const& text, qf::JsonReadOptions const& options = {})
{
    auto tree = read_json_tree(text, options);
    return tree ? "read" : tree.error().message;
}

TEST(StrictJson, LocatedMessagesNameTheOffendingByte)
{
    struct Case {
        std::string text;
        std::string message;
    };
    Case const cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "   ", "EOF while parsing a value at line 1 column 3" },
        { "[1, 2", "EOF while parsing a list at line 1 column 5" },
        { "{\"a\": 1", "EOF while parsing an object at line 1 column 7" },
        { "{\"a\" 1}", "expected `:` at line 1 column 6" },
        { "{\"a\":1,}", "key must be a string at line 1 column 8" },
        { "{1:2}", "key must be a string at line 1 column 2" },
        { "[1,]", "expected value at line 1 column 4" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "[\n  1,\n  ?\n]", "expected value at line 3 column 3" },
        { "tru", "EOF while parsing a value at line 1 column 3" },
        { "trux", "expected ident at line 1 column 4" },
        { "-", "EOF while parsing a value at line 1 column 1" },
        { "-x", "invalid number at line 1 column 2" },
        { "1.", "invalid number at line 1 column 2" },
        { "1e+", "invalid number at line 1 column 3" },
        { "01", "trailing characters at line 1 column 2" },
        { "[1]x", "trailing characters at line 1 column 4" },
        { "\"ab", "EOF while parsing a string at line 1 column 3" },
        { "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0" },
        { "\"\\q\"", "invalid escape at line 1 column 3" },
        { "\"\\u12g4\"", "invalid escape at line 1 column 6" },
        { "\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7" },
        { "\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8" },
        { "\"\\ud800", "unexpected end of hex escape at line 1 column 7" },
        { "\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13" },
        { "{\"a\":1,\n \"a\":2}", "duplicate field `a` at line 2 column 4" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        { "\"\xC3(\"", "ill-formed UTF-8 in a string at line 1 column 3" },
        { "[1e999]", "number out of range at line 1 column 6" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(StrictJson, TreeKeepsOrderLiteralsAndEndPositions)
{
    // Keep is needed because "b" occurs twice, which the default would refuse. The tree then holds
    // three members, both "b" entries among them.
    auto tree = read_json_tree("{\"b\": [1, -0, 2.50e1],\n \"a\": \"x\\u00e9\", \"b\": true}",
        { .duplicates = JsonDuplicates::Keep });
    ASSERT_TRUE(tree) << tree.error().message;
    ASSERT_EQ(tree->members.size(), 3u);
    EXPECT_EQ(tree->members[0].first, "b");
    EXPECT_EQ(tree->members[2].first, "b");
    auto const& list = tree->members[0].second;
    ASSERT_EQ(list.elements.size(), 3u);
    EXPECT_EQ(list.elements[1].text, "-0"); // the literal as written
    EXPECT_EQ(list.elements[2].text, "2.50e1");
    EXPECT_EQ(list.elements[2].end.column, 20u); // a number ends where its literal does
    EXPECT_EQ(list.end.column, 21u);
    // Strings hold their decoded UTF-8, unlike numbers, which hold the source literal.
    EXPECT_EQ(tree->members[1].second.text, "x\xC3\xA9");
    EXPECT_EQ(tree->members[1].second.end.line, 2u);
    // The end counts source bytes: the escape takes six columns here although it decodes to two
    // bytes.
    EXPECT_EQ(tree->members[1].second.end.column, 15u);
    // A lookup in the tree finds the first "b", the list, while the conversion below takes the
    // last one, so the two disagree on repeated keys.
    EXPECT_EQ(tree->find("b"), &tree->members[0].second);
    EXPECT_EQ(tree->end.column, 27u);

    // A plain value of the same text: the later "b" counts, at the first one's place.
    auto value = qf::json_of_node(*tree);
    EXPECT_EQ(value.dump(), R"({"b":true,"a":"xé"})");
    EXPECT_EQ(qf::json_of_node(*tree, qf::JsonKeyOrder::Sorted).dump(), R"({"a":"xé","b":true})");
}

TEST(StrictJson, NumberAtTheEndOfTheTextEndsThere)
{
    // No byte follows to close the literal, so the end of the text must do it. The two leading
    // spaces count, which makes the end column 4.
    auto tree = read_json_tree("  42");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->text, "42");
    EXPECT_EQ(tree->end.column, 4u);
}

// Depth is checked for each value against the containers around it. The innermost of 129 brackets
// has 128 around it and passes when empty; a value inside it has 129 and is refused. The column is
// that of the last bracket, since the value itself has not been taken.
TEST(StrictJson, LocatedDepthLimitCountsEnclosingContainers)
{
    auto nested = [](int depth, std::string const& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    EXPECT_EQ(error_of(nested(128, "1")), "read");
    EXPECT_EQ(error_of(nested(129, "")), "read");
    EXPECT_EQ(error_of(nested(129, "1")), "recursion limit exceeded at line 1 column 129");
    // The limit is met before the malformed value inside is looked at.
    EXPECT_EQ(error_of(nested(129, "x")), "recursion limit exceeded at line 1 column 129");
}

TEST(StrictJson, LibraryWordingReportsARepeatedKeyOnlyAfterAGoodRead)
{
    // With this wording the check for repeated keys gives no position, and it reaches into nested
    // objects.
    qf::JsonReadOptions const library { .messages = JsonMessages::Library };
    auto repeated = read_json_value(R"({"a": {"k": 1, "k": 2}})", library);
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message, "duplicate field `k`");

    // This text repeats "k" and also lacks its closing brace. The syntax error wins, at column 16,
    // one past the 15 bytes of the text.
    auto broken = read_json_value(R"({"k": 1, "k": 2)", library);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message,
        "parse error at line 1, column 16: syntax error while parsing object - unexpected end of input; "
        "expected '}'");

    // Keys repeat freely in different objects, and Keep lets the later one count.
    EXPECT_TRUE(read_json_value(R"([{"k": 1}, {"k": 2}])", library));
    auto kept = read_json_value(R"({"k": 1, "j": 0, "k": 2})",
        { .duplicates = JsonDuplicates::Keep, .messages = JsonMessages::Library });
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->dump(), R"({"k":2,"j":0})");

    // The byte order mark is refused in the located wording even though the library wording was
    // asked for.
    EXPECT_EQ(
        read_json_value("\xEF\xBB\xBF[]", library).error().message, "expected value at line 1 column 1");
}

TEST(StrictJson, PlainValuesAreTheValuesTheLibraryReads)
{
    // Includes the largest unsigned and the smallest signed 64-bit integers, which a detour
    // through floating point would change, and empty containers at several depths.
    char const* const texts[] = {
        "null", " true ", "-12", "18446744073709551615", "-9223372036854775808", "2.5e-3", "\"a\\u00e9\\n\"",
        "[]", "{}", "[[], {}, [[1, [2, []]], {\"x\": [3]}], 4]",
        R"({"b": {"c": [1, {"d": null}], "e": {}}, "a": [true, false], "f": "g"})",
        R"({"k": 1, "j": [0], "k": {"z": 2}})", // the later "k" counts, at the first one's place
    };
    for (char const* text : texts) {
        auto read = read_json_value(text, { .duplicates = JsonDuplicates::Keep });
        ASSERT_TRUE(read) << text << ": " << read.error().message;
        // The library's own parser is the reference, so the expected results need not be written
        // out.
        auto expected = qf::Json::parse(text);
        EXPECT_EQ(read->dump(), expected.dump()) << text;
        // The dump alone does not show the kind of a number, so the type of the outermost value is
        // compared too.
        EXPECT_EQ(read->type(), expected.type()) << text;
    }
    // Numbers keep their kind: signed, unsigned and floating point.
    auto numbers = read_json_value("[-1, 1, 1.0]");
    ASSERT_TRUE(numbers);
    // is_number_integer is also true for unsigned values; the second condition is what shows that
    // -1 is kept as signed.
    EXPECT_TRUE(numbers->at(0).is_number_integer() && !numbers->at(0).is_number_unsigned());
    EXPECT_TRUE(numbers->at(1).is_number_unsigned());
    EXPECT_TRUE(numbers->at(2).is_number_float());
}

// An explicit max_nesting counts the containers themselves. Three levels around a number pass, but
// a fourth is refused even when empty, unlike the innermost empty list under the default limit.
TEST(StrictJson, LibraryNestingLimitRefusesDeeperContainers)
{
    qf::JsonReadOptions const limited {
        .duplicates = JsonDuplicates::Keep, .messages = JsonMessages::Library, .max_nesting = 3
    };
    EXPECT_TRUE(read_json_tree("[[[1]]]", limited));
    auto deep = read_json_tree("[[[[]]]]", limited);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "recursion limit exceeded: more than 3 nested levels");
}

TEST(StrictJson, TaggedWordingAndASkippedByteOrderMark)
{
    // The limit of 2 leaves room for the flat texts below and is exceeded by the third bracket of
    // [[[]]].
    qf::JsonReadOptions const tagged {
        .messages = JsonMessages::LibraryTagged, .byte_order_mark = JsonByteOrderMark::Skip, .max_nesting = 2
    };
    auto broken = read_json_tree("[1,]", tagged);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message,
        "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value "
        "- unexpected ']'; expected '[', '{', or a literal");
    // Being well formed, 1e999 fails as a number out of range and not as a syntax error, so its
    // tag and number differ from those above.
    auto overflow = read_json_tree("1e999", tagged);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().message, "[json.exception.out_of_range.406] number overflow parsing '1e999'");
    EXPECT_EQ(read_json_tree("[[[]]]", tagged).error().message,
        "recursion limit exceeded: more than 2 nested levels");
    // The repeated key is still reported after a good read, without a tag.
    EXPECT_EQ(read_json_tree(R"({"k":1,"k":2})", tagged).error().message, "duplicate field `k`");

    // The mark is skipped and its bytes still count in positions, in every wording.
    auto skipped = read_json_tree("\xEF\xBB\xBF[7]", tagged);
    ASSERT_TRUE(skipped) << skipped.error().message;
    EXPECT_EQ(skipped->elements.at(0).text, "7");
    // The mark takes columns 1 to 3, so the closing bracket of [7] is column 6.
    EXPECT_EQ(skipped->end.column, 6u);
    EXPECT_TRUE(
        read_json_tree("\xEF\xBB\xBF[1,]", tagged)
            .error()
            .message.starts_with("[json.exception.parse_error.101] parse error at line 1, column 7: "));
    EXPECT_EQ(
        read_json_tree("\xEF\xBB\xBF[1,]", { .byte_order_mark = JsonByteOrderMark::Skip }).error().message,
        "expected value at line 1 column 7");
}

TEST(StrictJson, NodeReaderDescribesValuesWithPositions)
{
    // Including positions appends the end of the offending node to each message, so the 1.5 that
    // fills columns 5 to 7 is reported at column 7.
    qf::NodeReader read(qf::NodeReader::Positions::Include);
    auto tree = read_json_tree(R"([5, 1.5, "a\"b", 4294967296, -1, 99999999999999999999])");
    ASSERT_TRUE(tree);
    auto const& e = tree->elements;
    EXPECT_EQ(
        read.string(e[0]).error().message, "invalid type: integer `5`, expected a string at line 1 column 2");
    EXPECT_EQ(read.boolean(e[1]).error().message,
        "invalid type: floating point `1.5`, expected a boolean at line 1 column 7");
    EXPECT_EQ(read.boolean(e[2]).error().message,
        "invalid type: string \"a\\\"b\", expected a boolean at line 1 column 15");
    // The limit is inclusive at 4294967295, so this number is one too large. It is an integer all
    // the same, which makes it an invalid value and not an invalid type.
    EXPECT_EQ(read.unsigned_integer(e[3], 0xFFFFFFFF, "u32").error().message,
        "invalid value: integer `4294967296`, expected u32 at line 1 column 27");
    EXPECT_EQ(read.unsigned_integer(e[4], 0xFFFFFFFF, "u32").error().message,
        "invalid value: integer `-1`, expected u32 at line 1 column 31");
    // Twenty nines do not fit 64 bits, so the literal counts as floating point and the message
    // shows it rounded to 1e+20.
    EXPECT_EQ(read.unsigned_integer(e[5], UINT64_MAX, "u64").error().message,
        "invalid type: floating point `1e+20`, expected u64 at line 1 column 53");
    // The limit comes from the second argument, here 10; the type name serves the messages.
    EXPECT_EQ(*read.unsigned_integer(e[0], 10, "u8"), 5u);
}

} // namespace
