#include "command_call.h"
#include "common/json_full.h"
#include "fake_host.h"
#include "file_ops/commands.h"
#include "file_ops/delete.h"
#include "ipc/command_table.h"

#include <gtest/gtest.h>

namespace qf::file_ops {

namespace {

std::string call(ipc::CommandTable const& table, std::string name, Json args = Json::object())
{
    return test::answer_text(test::call_on(table, std::move(name), std::move(args)));
}

} // namespace

// A host without a trash or a shell clipboard: the commands say so, and the clipboard reads as empty.
TEST(FileOpsHostServices, CommandsOnAHostWithoutTrashOrClipboard)
{
    test::FakeHostServices none;
    ipc::CommandTable table;
    register_commands(table, { .rules = platform::platform_adapter(), .services = none });
    Json paths { { "paths", Json::array({ "/tmp/x" }) } };
    EXPECT_EQ(
        call(table, "file_ops_clipboard_set", { { "paths", Json::array({ "/tmp/x" }) }, { "mode", "copy" } }),
        "ERR: Shell clipboard is only available on Windows");
    EXPECT_EQ(call(table, "file_ops_clipboard_get"), R"({"paths":[],"mode":null})");
    EXPECT_EQ(call(table, "file_ops_clipboard_clear"), "null");
    EXPECT_EQ(call(table, "file_ops_recycle_list"), std::string("ERR: ") + TRASH_UNAVAILABLE);
    // Nothing can go to a trash that is not there.
    EXPECT_EQ(call(table, "file_ops_can_recycle", paths), R"(["/tmp/x"])");
}

} // namespace qf::file_ops
