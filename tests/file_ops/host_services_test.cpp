#include "common/json_full.h"
#include "fake_host.h"
#include "file_ops/commands.h"
#include "file_ops/delete.h"
#include "ipc/command_table.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace qf::file_ops {

namespace {

// The compact answer of a command of `table`, or "ERR: " and the error text.
std::string call(ipc::CommandTable const& table, std::string name, Json args = Json::object())
{
    auto promise = std::make_shared<std::promise<ipc::Answer>>();
    auto future = promise->get_future();
    ipc::Invoke invoke;
    invoke.command = std::move(name);
    invoke.args = std::move(args);
    invoke.respond = [promise](ipc::Answer answer) { promise->set_value(std::move(answer)); };
    table.dispatch_or_reject(std::move(invoke));
    auto answer = future.get();
    return answer ? dump_compact(*answer) : "ERR: " + answer.error().message;
}

} // namespace

// A host without a trash or a shell clipboard: the commands say so, and the clipboard reads as empty.
TEST(FileOpsHostServices, CommandsOnAHostWithoutTrashOrClipboard)
{
    test::FakeHostServices none;
    ipc::CommandTable table;
    register_commands(table, none);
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
