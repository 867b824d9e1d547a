/*
 * Checks how Args reads typed values out of a command's payload and how it words a refusal. Each
 * test builds Args from a command name and a Payload, calls one accessor per key, and passes the
 * result to error_of, which yields the message or a fixed ok marker. An unexpected success
 * therefore shows up as a text mismatch. The messages name the key and the command first, then the
 * reason.
 */
#include "common/json_full.h"
#include "ipc/args.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;
using qf::ipc::Args;
using qf::ipc::Payload;

std::string error_of(auto const& result) { return result ? std::string("<ok>") : result.error().message; }

TEST(Args, MissingKeysAndNonObjectsNameTheKeyAndCommand)
{
    std::string const expected = "invalid args `enabled` for command `autostart_set_enabled`: command "
                                 "autostart_set_enabled missing required key enabled";
    // A payload that is not an object counts as one without the key, so the array, the string and
    // null must give the same message as the empty object.
    for (auto const& payload : { Json::object(), Json::array({ true }), Json("enabled"), Json(nullptr) }) {
        Payload p = payload;
        Args args("autostart_set_enabled", p);
        EXPECT_EQ(error_of(args.required_bool("enabled")), expected) << payload.dump();
    }
}

TEST(Args, TypeMismatchesUseTheReaderDescription)
{
    struct Case {
        Json value;
        char const* kind;
        char const* reason;
    };
    // An invalid type is the wrong kind of JSON value; an invalid value is an integer outside the
    // range. 4294967296 is one past the largest u32, and -1 is below the u64 minimum of 0. A
    // floating point number is refused as i64 even when it is whole, like 2.0. For a list, the
    // message describes the element at fault, here the 1 after a valid string.
    Case const cases[] = {
        { "yes", "bool", "invalid type: string \"yes\", expected a boolean" },
        { 5, "string", "invalid type: integer `5`, expected a string" },
        { 1.5, "string", "invalid type: floating point `1.5`, expected a string" },
        { 2.0, "i64", "invalid type: floating point `2.0`, expected i64" },
        { -1, "u64", "invalid value: integer `-1`, expected u64" },
        { 4294967296ULL, "u32", "invalid value: integer `4294967296`, expected u32" },
        { Json::object(), "string", "invalid type: map, expected a string" },
        { Json::array(), "bool", "invalid type: sequence, expected a boolean" },
        { true, "list", "invalid type: boolean `true`, expected a sequence" },
        { Json::array({ "a", 1 }), "list", "invalid type: integer `1`, expected a string" },
        { nullptr, "string", "invalid type: null, expected a string" },
        { "say \"hi\"\n", "bool", "invalid type: string \"say \\\"hi\\\"\\n\", expected a boolean" },
    };
    for (auto const& c : cases) {
        Payload p = Json { { "k", c.value } };
        Args args("some_command", p);
        std::string kind = c.kind, got;
        // The last branch takes list, but a mistyped kind in the table would land there too.
        if (kind == "bool")
            got = error_of(args.required_bool("k"));
        else if (kind == "string")
            got = error_of(args.required_string("k"));
        else if (kind == "i64")
            got = error_of(args.required_i64("k"));
        else if (kind == "u64")
            got = error_of(args.required_u64("k"));
        else if (kind == "u32")
            got = error_of(args.required_u32("k"));
        else
            got = error_of(args.string_list("k"));
        EXPECT_EQ(got, std::string("invalid args `k` for command `some_command`: ") + c.reason)
            << c.value.dump();
    }
}

TEST(Args, OptionalArgumentsTreatNullAsAbsentButCheckTypes)
{
    // An optional read has two layers: the outer result fails on a wrong type, and the inner
    // optional is empty when the key is null or missing. So path and nothing both succeed without
    // a value, while bad, a number read as a string, is an error.
    Payload p = Json { { "path", nullptr }, { "n", 7 }, { "bad", 3 } };
    Args args("folder_view_clear", p);
    auto path = args.optional_string("path");
    ASSERT_TRUE(path);
    EXPECT_FALSE(path->has_value());
    auto absent = args.optional_bool("nothing");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    EXPECT_EQ(args.optional_i64("n")->value(), 7);
    EXPECT_EQ(error_of(args.optional_string("bad")),
        "invalid args `bad` for command `folder_view_clear`: invalid type: integer `3`, expected a string");
    // A required JSON value may be null; it must only be present.
    EXPECT_TRUE(args.required_value("path")->is_null());
}

TEST(Args, BytesPayloadsAreRefusedForEveryKey)
{
    // A bytes payload has no keys to look up, so even the optional read fails instead of reporting
    // the key as absent.
    Payload p = qf::ipc::BytesPayload { { 1, 2, 3 } };
    Args args("perf_baseline_report", p);
    std::string const expected = "invalid args `line` for command `perf_baseline_report`: command "
                                 "perf_baseline_report expected a value for key line but the IPC call used a "
                                 "bytes payload";
    EXPECT_EQ(error_of(args.required_string("line")), expected);
    EXPECT_EQ(error_of(args.optional_string("line")), expected);
}

TEST(Args, RecordsReportTheParserReason)
{
    Payload p = Json { { "state", Json { { "tabGroups", 1 } } } };
    Args args("work_groups_save_open_state", p);
    // The parser gets only the value under the key and returns the bare reason; required_record
    // puts the key and command in front of it.
    auto parse = [](Json const& v) -> qf::Result<int> {
        if (!v.contains("tabGroups") || !v["tabGroups"].is_array())
            return qf::Error { "invalid type: integer `1`, expected a sequence" };
        return 1;
    };
    EXPECT_EQ(error_of(args.required_record("state", parse)),
        "invalid args `state` for command `work_groups_save_open_state`: invalid type: integer `1`, expected "
        "a "
        "sequence");
    // This parser would refuse a null, so an empty success shows that a missing key does not
    // depend on its verdict.
    auto none = args.optional_record("other", parse);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

} // namespace
