/*
 * Checks the nesting limit of parse_json, which counts structural brackets and not those within
 * strings.
 */
#include "common/json_full.h"

#include <gtest/gtest.h>

namespace {

TEST(Json, RefusesNestingThatWouldRecurseTooDeep)
{
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    EXPECT_FALSE(qf::parse_json(deep));

    // Nesting of exactly MAX_JSON_DEPTH levels still parses, so the limit is inclusive.
    std::string ok(qf::MAX_JSON_DEPTH, '[');
    ok += std::string(qf::MAX_JSON_DEPTH, ']');
    EXPECT_TRUE(qf::parse_json(ok));

    // Brackets inside strings, escaped quotes included, are text.
    EXPECT_TRUE(qf::parse_json("{\"a\":\"" + std::string(5000, '[') + "\\\"{\"}"));
}

} // namespace
