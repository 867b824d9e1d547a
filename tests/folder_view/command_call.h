#pragma once

// Calls a command of the full table in this process and waits for its answer.

#include "app/register_all.h"
#include "common/json_full.h"
#include "ipc/command_table.h"

#include <future>
#include <memory>
#include <string>

namespace qf::test {

inline ipc::Answer call(std::string name, Json args = Json::object())
{
    auto promise = std::make_shared<std::promise<ipc::Answer>>();
    auto future = promise->get_future();
    ipc::Invoke invoke;
    invoke.command = std::move(name);
    invoke.args = std::move(args);
    invoke.respond = [promise](ipc::Answer answer) { promise->set_value(std::move(answer)); };
    app::command_table().dispatch_or_reject(std::move(invoke));
    return future.get();
}

// The compact answer, or "ERR: " and the error text.
inline std::string call_text(std::string name, Json args = Json::object())
{
    auto answer = call(std::move(name), std::move(args));
    return answer ? dump_compact(*answer) : "ERR: " + answer.error().message;
}

} // namespace qf::test
