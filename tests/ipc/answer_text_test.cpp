/*
 * Checks the text forms of a command's answer: bare, as a line with an optional id, between a
 * given prefix and suffix, and as an error. An answer may be an ordinary JSON value or carried
 * text, which is JSON already serialized to bytes; both must come out the same way in each form.
 */
#include "common/json_full.h"
#include "ipc/answer_text.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;

std::vector<std::uint8_t> bytes(std::string_view text) { return { text.begin(), text.end() }; }

TEST(AnswerText, CarriedTextIsWrittenAsItIsInEveryEnvelope)
{
    auto carried = qf::ipc::serialized_answer(bytes(R"({"entries":[{"name":"a"}],"dirCount":0})"));
    EXPECT_EQ(qf::ipc::answer_text(carried), R"({"entries":[{"name":"a"}],"dirCount":0})");
    EXPECT_EQ(
        qf::ipc::answer_line(Json(7), carried), R"({"id":7,"ok":{"entries":[{"name":"a"}],"dirCount":0}})");
    EXPECT_EQ(
        qf::ipc::wrapped_answer_text("<", carried, ">"), R"(<{"entries":[{"name":"a"}],"dirCount":0}>)");
    EXPECT_EQ(qf::ipc::wrapped_answer_text("<", Json { { "a", "\u00e9" } }, ">"), "<{\"a\":\"\u00e9\"}>");
    // A byte array that is not carried text stays an ordinary value.
    EXPECT_FALSE(qf::ipc::serialized_text(Json::binary({ 1, 2 })));
}

TEST(AnswerText, LinesHoldTheIdOnlyWhenGivenAndErrorsAsText)
{
    struct Case {
        std::optional<Json> id;
        qf::Result<Json> answer;
        char const* line;
    };
    // Without an id the key is left out altogether, while a null answer still writes ok. Quotes in
    // an error message are escaped.
    for (auto const& c : {
             Case { Json("x"), Json { { "b", 1 }, { "a", true } }, R"({"id":"x","ok":{"b":1,"a":true}})" },
             Case { std::nullopt, Json(nullptr), R"({"ok":null})" },
             Case { Json(3), qf::Error { "No such \"command\"" }, R"({"id":3,"err":"No such \"command\""})" },
         })
        EXPECT_EQ(qf::ipc::answer_line(c.id, c.answer), c.line);
}

} // namespace

TEST(AnswerText, JsonRejectionsReachTheLineAsValues)
{
    Json record = Json::object();
    record["code"] = "offline";
    record["reason"] = "no";
    record["status"] = 0;
    // The error carries the whole record, so err holds an object here. A plain error, as in the
    // last check, gives a JSON string instead.
    auto error = qf::ipc::json_error(record);
    EXPECT_EQ(qf::ipc::answer_line(std::nullopt, qf::Result<Json>(error)),
        R"({"err":{"code":"offline","reason":"no","status":0}})");
    EXPECT_EQ(qf::ipc::error_text(error), R"({"code":"offline","reason":"no","status":0})");
    EXPECT_EQ(qf::ipc::error_value(qf::Error { "plain" }), Json("plain"));
}
