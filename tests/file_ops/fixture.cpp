#include "fixture.h"

#include "app/register_all.h"
#include "ipc/command_table.h"

#include <future>

namespace qf::test {

namespace {

ipc::Answer dispatch(std::string const& command, Json const& args)
{
    std::promise<ipc::Answer> promise;
    auto future = promise.get_future();
    ipc::Invoke invoke { command, args, nullptr,
        [&](ipc::Answer answer) { promise.set_value(std::move(answer)); } };
    app::command_table().dispatch_or_reject(std::move(invoke));
    return future.get();
}

} // namespace

Json FileOpsTest::call(std::string const& command, Json const& args)
{
    auto answer = dispatch(command, args);
    EXPECT_TRUE(answer.has_value()) << command << ": " << (answer ? "" : answer.error().message);
    return answer ? *answer : Json();
}

std::string FileOpsTest::call_error(std::string const& command, Json const& args)
{
    auto answer = dispatch(command, args);
    EXPECT_FALSE(answer.has_value()) << command;
    return answer ? std::string() : answer.error().message;
}

} // namespace qf::test
