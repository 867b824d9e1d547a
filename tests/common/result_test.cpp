/*
 * A passing QF_CHECK lets the helper return its result, while a failing one ends the process with
 * a message that locates and explains it.
 */
#include "common/result.h"

#include <gtest/gtest.h>

namespace {

int checked_half(int n)
{
    QF_CHECK(n % 2 == 0, "halves are taken of even numbers");
    return n / 2;
}

TEST(ResultDeathTest, ABrokenCheckNamesItsPlaceReasonAndConditionThenAborts)
{
    EXPECT_EQ(checked_half(8), 4);
    EXPECT_DEATH((void)checked_half(7),
        "QF_CHECK failed at [^ ]*common/result_test\\.cpp:[0-9]+: halves are taken of even numbers "
        "\\(n % 2 == 0\\)\n");
}

} // namespace
