/*
 * Reads small JSON records through RecordView and compares the exact text of what comes back.
 * read_pair turns either an object or an array into a Pair, and outcome flattens the result into
 * one string, so that values and faults fit the same table. Each table row is read twice: with the
 * library's located wording and with Spelled, which repeats the arguments it is given. The later
 * tests cover line and column positions, which need a live TextPositions, and fields that may be
 * absent.
 */
#include "common/json_full.h"
#include "common/json_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qf::Json;
using qf::Result;
using qf::json_record::FieldAt;
using qf::json_record::list_of;
using qf::json_record::read_bool;
using qf::json_record::read_string;
using qf::json_record::read_u32;
using qf::json_record::RecordView;

struct Pair {
    std::string name;
    std::uint32_t count { 0 };
    bool on { false };
    std::vector<std::string> tags;
};

// A wording that spells out every place it is given, so a test sees what the view passes on.
class Spelled final : public qf::json_record::Wording {
public:
    qf::Error not_record(Json const&, std::string_view record) const override
    {
        return { "not a record: " + std::string(record) };
    }
    // Both bounds go into the text: for a record of four fields with two required, a one-element
    // array gives "struct Pair has 1 of 2..4".
    qf::Error bad_length(Json const& array, std::string_view record, size_t fields, size_t min) const override
    {
        return { std::string(record) + " has " + std::to_string(array.size()) + " of " + std::to_string(min)
            + ".." + std::to_string(fields) };
    }
    qf::Error missing(Json const&, std::string_view record, std::string_view key) const override
    {
        return { "no " + std::string(key) + " in " + std::string(record) };
    }
    qf::Error mismatch(Json const& value, FieldAt const& at, std::string_view expected) const override
    {
        return { place(at) + ": " + value.dump() + " is not " + std::string(expected) };
    }
    // The reason arrives already worded, and only the place is put before it. That is why the u32
    // rows show the same sentence in both columns, with "struct Pair.count: " in front for
    // Spelled.
    qf::Error invalid(Json const&, FieldAt const& at, std::string reason) const override
    {
        return { place(at) + ": " + reason };
    }

private:
    // at.item is empty when the fault lies in the field's own value, giving "struct Pair.tags".
    // For a fault in a list item it holds the index, counted from zero, so the second tag gives
    // "struct Pair.tags[1]".
    static std::string place(FieldAt const& at)
    {
        auto out = std::string(at.record) + "." + std::string(at.key);
        if (at.item)
            out += "[" + std::to_string(*at.item) + "]";
        return out;
    }
};

Spelled const SPELLED;

// The number passed with each field is its place in the array form and the key is its name in the
// object form, so both must be kept in step when a field is added. QF_TRY returns the first error,
// so the fields after it are not read.
Result<Pair> read_pair(Json const& value, qf::json_record::Wording const& wording)
{
    // Four elements at most and two at least, since name and count are required while on and tags
    // have fallbacks. The bounds must change together with the fields below.
    auto view = QF_TRY(RecordView::open(value, "struct Pair", 4, 2, wording));
    Pair pair;
    pair.name = QF_TRY(view.field(0, "name", read_string));
    pair.count = QF_TRY(view.field(1, "count", read_u32));
    // The fallback is true although Pair itself starts with false, so "on" in the output of a
    // record without this field proves that the fallback was used.
    pair.on = QF_TRY(view.field_or(2, "on", read_bool, true));
    pair.tags = QF_TRY(view.field_or(3, "tags", list_of(read_string), std::vector<std::string> {}));
    return pair;
}

// A fault gives its message alone. A value gives name, count, the switch and then each tag after a
// space, so ["a",2,false,["x","y"]] becomes "a 2 off x y".
std::string outcome(Result<Pair> const& pair)
{
    if (!pair)
        return pair.error().message;
    std::string out = pair->name + " " + std::to_string(pair->count) + (pair->on ? " on" : " off");
    for (auto const& tag : pair->tags)
        out += " " + tag;
    return out;
}

TEST(JsonRecord, ReadsObjectsAndArraysAndWordsEachFaultThroughTheWording)
{
    // The two expected texts are equal for a valid record, because the wording is asked only about
    // faults.
    struct Case {
        char const* json;
        char const* located;
        char const* spelled;
    };
    Case const cases[] = {
        { R"({"name":"a","count":2})", "a 2 on", "a 2 on" },
        { R"(["a",2,false,["x","y"]])", "a 2 off x y", "a 2 off x y" },
        { R"({"count":2})", "missing field `name`", "no name in struct Pair" },
        { R"(["a"])", "invalid length 1, expected struct Pair with 4 elements", "struct Pair has 1 of 2..4" },
        { R"(["a",1,true,[],5])", "invalid length 5, expected fewer elements in array",
            "struct Pair has 5 of 2..4" },
        { R"("a")", "invalid type: string \"a\", expected struct Pair", "not a record: struct Pair" },
        { R"({"name":5,"count":2})", "invalid type: integer `5`, expected a string",
            "struct Pair.name: 5 is not a string" },
        { R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32",
            "struct Pair.count: invalid value: integer `-1`, expected u32" },
        { R"({"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32",
            "struct Pair.count: invalid value: integer `4294967296`, expected u32" },
        // Present but null is no fallback.
        { R"({"name":"a","count":2,"on":null})", "invalid type: null, expected a boolean",
            "struct Pair.on: null is not a boolean" },
        { R"({"name":"a","count":2,"tags":"x"})", "invalid type: string \"x\", expected a sequence",
            "struct Pair.tags: \"x\" is not a sequence" },
        // The first bad item decides, and its place carries its index.
        { R"({"name":"a","count":2,"tags":["x",7,false]})", "invalid type: integer `7`, expected a string",
            "struct Pair.tags[1]: 7 is not a string" },
    };
    for (auto const& c : cases) {
        auto value = qf::parse_json(c.json);
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(outcome(read_pair(*value, qf::json_record::located_wording())), c.located) << c.json;
        EXPECT_EQ(outcome(read_pair(*value, SPELLED)), c.spelled) << c.json;
    }
}

TEST(JsonRecord, LocatedMessagesCarryTheValuesPositionWhileTextPositionsLive)
{
    // On the third line the 7 is the sixteenth character, counting the leading space as the first;
    // the expected column comes from there.
    std::string const text = "{\"name\": \"a\",\n \"count\": 2,\n \"tags\": [\"x\", 7]}";
    auto tree = qf::read_json_tree(text);
    ASSERT_TRUE(tree);
    auto root = qf::json_of_node(*tree);
    EXPECT_EQ(outcome(read_pair(root, qf::json_record::located_wording())),
        "invalid type: integer `7`, expected a string");
    // Nothing new is passed to read_pair, so it is the live object alone that adds the position to
    // the second message.
    qf::json_record::TextPositions positions(root, *tree);
    EXPECT_EQ(outcome(read_pair(root, qf::json_record::located_wording())),
        "invalid type: integer `7`, expected a string at line 3 column 16");
}

TEST(JsonRecord, OptionalFieldsTreatAbsentAndNullAlike)
{
    auto value = qf::parse_json(R"({"a":null,"c":"x"})");
    ASSERT_TRUE(value);
    // Unlike open, open_object takes no arrays: the "[]" at the end of this test is refused with
    // not_record.
    auto view = RecordView::open_object(*value, "thing", SPELLED);
    ASSERT_TRUE(view);
    // Here "a" is present with null and "b" is absent. Both reads succeed and hold an empty
    // optional.
    for (char const* key : { "a", "b" }) {
        auto read = view->optional_field(key, read_string);
        ASSERT_TRUE(read) << key;
        EXPECT_FALSE(*read) << key;
    }
    EXPECT_EQ(view->optional_field("c", read_string)->value_or(""), "x");
    // The same absent key is a fault for field, which demands it.
    EXPECT_EQ(view->field("b", read_string).error().message, "no b in thing");
    // A present value of the wrong type is a fault as well, not an empty optional.
    EXPECT_EQ(view->optional_field("c", read_bool).error().message, "thing.c: \"x\" is not a boolean");
    auto array = qf::parse_json("[]");
    EXPECT_EQ(RecordView::open_object(*array, "thing", SPELLED).error().message, "not a record: thing");
}

} // namespace
