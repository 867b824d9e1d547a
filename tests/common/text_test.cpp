#include "common/text.h"

#include <gtest/gtest.h>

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
    EXPECT_FALSE(qf::equals_ignore_ascii_case("true ", "true"));
    EXPECT_EQ(qf::trim("  a b \t\n"), "a b");
    EXPECT_EQ(qf::os_error_text(2), "No such file or directory (os error 2)");
}

} // namespace
