#pragma once

// Calls a command of the full table in this process and waits for its answer.

#include "app/register_all.h"
#include "common/json_full.h"
#include "ipc/command_table.h"

#include <future>
#include <memory>
#include <string>

namespace qf::test {

// A command of `table` (a test's own, with fakes handed in).
inline ipc::Answer call_on(ipc::CommandTable const& table, std::string name, Json args = Json::object())
{
    auto promise = std::make_shared<std::promise<ipc::Answer>>();
    auto future = promise->get_future();
    ipc::Invoke invoke;
    invoke.command = std::move(name);
    invoke.args = std::move(args);
    invoke.respond = [promise](ipc::Answer answer) { promise->set_value(std::move(answer)); };
    table.dispatch_or_reject(std::move(invoke));
    return future.get();
}

inline ipc::Answer call(std::string name, Json args = Json::object())
{
    return call_on(app::command_table(), std::move(name), std::move(args));
}

// The same, under the name the suites that drive the program's table use.
inline ipc::Answer call_command(std::string const& name, Json args = Json::object())
{
    return call(name, std::move(args));
}

// The compact answer, or "ERR: " and the error text.
inline std::string answer_text(ipc::Answer const& answer)
{
    return answer ? dump_compact(*answer) : "ERR: " + answer.error().message;
}

inline std::string call_text(std::string name, Json args = Json::object())
{
    return answer_text(call(std::move(name), std::move(args)));
}

} // namespace qf::test
