/*
 * Keeps the registered commands and runs the one an invocation names. Entries are grouped by name
 * length, so a lookup compares only names of equal size. Sync bodies run on the calling thread,
 * async ones as a runtime task unless the caller asks to run them itself; either way the body's
 * answer goes to the invocation's respond callback. Registration must be finished before
 * dispatching starts, since tasks hold references to entries.
 */
#include "ipc/command_table.h"

#include "common/json_full.h"
#include "ipc/runtime.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qf::ipc {

namespace {

Answer run_body(Body const& body, Args const& args, CallContext const& context)
{
    // Domain code returns errors as values; an exception escaping a body is a failed worker, never a crash.
    try {
        return body(args, context);
    } catch (std::exception const& e) {
        return Error { std::string(context.command) + " worker failed: " + e.what() };
    } catch (...) {
        return Error { std::string(context.command) + " worker failed: unknown error" };
    }
}

} // namespace

void CommandTable::add_sync(std::string name, Body body)
{
    add(std::move(name), CommandKind::Sync, std::move(body));
}

void CommandTable::add_async(std::string name, Body body)
{
    add(std::move(name), CommandKind::Async, std::move(body));
}

void CommandTable::add(std::string name, CommandKind kind, Body body)
{
    // The name's length is the index into m_by_length, so this check also guards the access below.
    QF_CHECK(name.size() >= MIN_NAME && name.size() <= MAX_NAME, "command names are 8 to 42 bytes");
    auto& group = m_by_length[name.size()];
    for (auto const& entry : group)
        QF_CHECK(entry.name != name, "a command is registered once");
    group.push_back(Entry { std::move(name), kind, std::move(body) });
}

// False means that no command matched and respond was not called. True means it was called or is
// left to the spawned task.
bool CommandTable::dispatch(Invoke invoke, AsyncBodies where) const
{
    auto const length = invoke.command.size();
    if (length < MIN_NAME || length > MAX_NAME)
        return false;
    for (auto const& entry : m_by_length[length]) {
        // Names in this group all have this length, so comparing that many bytes decides equality.
        if (std::memcmp(entry.name.data(), invoke.command.data(), length) != 0)
            continue;
        if (entry.kind == CommandKind::Sync || where == AsyncBodies::OnCaller) {
            Args args(entry.name, invoke.args);
            CallContext context { entry.name, invoke.caller.get() };
            invoke.respond(run_body(entry.body, args, context));
            return true;
        }
        // The entry outlives the task: the table is built once and never changes afterwards.
        auto shared = std::make_shared<Invoke>(std::move(invoke));
        Runtime::instance().spawn([shared, &entry] {
            Args args(entry.name, shared->args);
            CallContext context { entry.name, shared->caller.get() };
            shared->respond(run_body(entry.body, args, context));
        });
        return true;
    }
    return false;
}

void CommandTable::dispatch_or_reject(Invoke invoke, AsyncBodies where) const
{
    // Both are taken out first, because the move gives the invocation away even when dispatch
    // finds no command.
    auto respond = invoke.respond;
    auto name = invoke.command;
    if (!dispatch(std::move(invoke), where))
        respond(Error { command_not_found(name) });
}

std::vector<CommandTable::Listed> CommandTable::list() const
{
    std::vector<Listed> out;
    for (auto const& group : m_by_length) {
        for (auto const& entry : group)
            out.push_back({ entry.name, entry.kind });
    }
    // The groups come out by length, so sorting is needed for order by name.
    std::sort(out.begin(), out.end(), [](Listed const& a, Listed const& b) { return a.name < b.name; });
    return out;
}

} // namespace qf::ipc
