/*
 * Checks how an error message turns into a structured answer: a code with parameters taken from
 * its wording, a class taken from its system error number or its text, and the JSON object that
 * carries both. Code and class are found independently, so a message can have either one or
 * neither. Messages built with os_error use the host's own numbers and wording, which keeps those
 * cases free of hard-coded values.
 */
#include "common/json_full.h"
#include "file_ops/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace qf::file_ops;

TEST(FileOpResult, CodesFollowTheRuleOrder)
{
    struct Case {
        std::string message;
        std::optional<std::string> code;
        std::optional<std::string> name;
    };
    // Several messages fit more than one rule, and the expected code shows which wins: "Path does
    // not exist: /a (and 'x' already exists)" is path_missing, not name_exists. An empty quoted
    // name still gives name_exists, but without a parameter.
    Case const cases[] = {
        { "Failed to rename: " + os_error(EACCES), "io_failed", {} },
        { "A file named 'b.txt' already exists", "name_exists", "b.txt" },
        { "Destination already exists: /x", "name_exists", {} },
        { "A file named '' already exists", "name_exists", {} },
        { "Path does not exist: /a (and 'x' already exists)", "path_missing", {} },
        { "failed to rename", {}, {} },
        { "Failed to move to Recycle Bin: the Recycle Bin could not be found or is unavailable",
            "recycle_unavailable", {} },
        { "Name is reserved by Windows", "name_reserved", {} },
        { "Cancelled", {}, {} },
        // The refused replace quotes a name that may hold quotes and the other rules' words.
        { permanent_replace_refusal("it's 'unavailable' and already exists.txt"), "replace_permanent",
            "it's 'unavailable' and already exists.txt" },
    };
    for (auto const& c : cases) {
        auto code = file_op_error_code(c.message);
        EXPECT_EQ(code ? std::optional(code->code) : std::nullopt, c.code) << c.message;
        if (code && c.name) {
            ASSERT_EQ(code->params.size(), 1u);
            EXPECT_EQ(code->params[0].second, *c.name);
        } else if (code) {
            EXPECT_TRUE(code->params.empty()) << c.message;
        }
    }
}

TEST(FileOpResult, ClassesComeFromTheLastNumberThenFromTheText)
{
    struct Case {
        std::string message;
        std::optional<std::string> cls;
    };
    auto number = [](int e) { return " (os error " + std::to_string(e) + ")"; };
    // The last number counts: ENOENT followed by ENOSPC is disk-full. A number with no class of
    // its own, such as 999, leaves the decision to the text, which is matched without regard to
    // case. A number too large for an integer must end in no class rather than an error.
    Case const cases[] = {
        { "anything" + number(EBUSY), "in-use" },
        { "x" + number(ENOENT) + " then" + number(ENOSPC), "disk-full" },
        { "ACCESS IS DENIED", "access-denied" },
        { "not enough space on the disk", "disk-full" },
        { "Permission denied (os error 999)", "access-denied" },
        { "nothing known" + number(ENOENT), std::nullopt },
        { "(os error 99999999999999999999999)", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(classify_os_error(c.message), c.cls) << c.message;
}

TEST(FileOpResult, HostErrorsCarryThisHostsTextAndNumber)
{
    // Known errors outside the three classes stay without one; the host's wording for them must
    // not match a text rule by accident.
    EXPECT_EQ(classify_os_error(os_error(ENOTEMPTY)), std::nullopt);
    EXPECT_EQ(classify_os_error(os_error(EPIPE)), std::nullopt);
    EXPECT_EQ(classify_os_error(os_error(ENAMETOOLONG)), std::nullopt);
    EXPECT_EQ(classify_os_error(os_error(EACCES)), "access-denied");
    EXPECT_EQ(classify_os_error(os_error(EPERM)), "access-denied");
    EXPECT_EQ(classify_os_error(os_error(ENOSPC)), "disk-full");
    EXPECT_EQ(classify_os_error(os_error(EDQUOT)), "disk-full");
    EXPECT_EQ(classify_os_error(os_error(EBUSY)), "in-use");
    EXPECT_EQ(classify_os_error(os_error(ETXTBSY)), "in-use");
    EXPECT_EQ(
        os_error(EACCES), std::string(std::strerror(EACCES)) + " (os error " + std::to_string(EACCES) + ")");
}

TEST(FileOpResult, JsonHoldsAllSevenKeysInOrder)
{
    // Comparing the whole text pins the key order and the explicit nulls, which a comparison of
    // parsed objects could miss.
    EXPECT_EQ(qf::dump_compact(write_file_op_result(success_result({ "/a" }))),
        R"({"ok":true,"paths":["/a"],"error":null,"errorCode":null,"errorParams":null,"errorClass":null,"cancelled":false})");
    EXPECT_EQ(qf::dump_compact(write_file_op_result(cancelled_result())),
        R"({"ok":false,"paths":[],"error":"Cancelled","errorCode":null,"errorParams":null,"errorClass":null,"cancelled":true})");
    EXPECT_EQ(qf::dump_compact(write_file_op_result(failure_result("A file named 'n' already exists"))),
        R"({"ok":false,"paths":[],"error":"A file named 'n' already exists","errorCode":"name_exists","errorParams":{"name":"n"},"errorClass":null,"cancelled":false})");
    // Only the code is left out on this path; the class is still worked out, here from the words
    // alone, as the message has no number.
    auto worker = failure_without_code("file_ops_move worker failed: Permission denied");
    EXPECT_EQ(worker.error_code, std::nullopt);
    EXPECT_EQ(worker.error_class, "access-denied");
}
