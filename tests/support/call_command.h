#pragma once

// Runs one command of the real command table in this process and waits for its answer.

#include "app/register_all.h"
#include "common/json_full.h"
#include "ipc/command_table.h"

#include <future>
#include <string>

namespace qf::test {

inline Result<Json> call_command(std::string const& name, Json args = Json::object())
{
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    ipc::Invoke invoke;
    invoke.command = name;
    invoke.args = std::move(args);
    invoke.respond = [promise](ipc::Answer answer) { promise->set_value(std::move(answer)); };
    app::command_table().dispatch_or_reject(std::move(invoke));
    return future.get();
}

// The answer as compact JSON text, or "ERR: <message>".
inline std::string call_text(std::string const& name, Json args = Json::object())
{
    auto answer = call_command(name, std::move(args));
    return answer ? dump_compact(*answer) : "ERR: " + answer.error().message;
}

} // namespace qf::test
