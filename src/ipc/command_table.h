#pragma once

// The command table: names matched whole and bytewise, in groups by byte length (8 to 42), so names of
// other lengths are never compared. Synchronous bodies answer before dispatch returns; asynchronous ones
// are spawned on the runtime with the whole invoke and decode their arguments inside the task (or run at
// once, when the caller asks for that).

#include "ipc/args.h"
#include "ipc/invoke.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::ipc {

enum class CommandKind { Sync, Async };

// Where dispatch runs an asynchronous body: on the worker pool, answering later; or on the calling thread
// before dispatch returns, for a driver that runs one command and only waits for its answer meanwhile.
enum class AsyncBodies { OnWorkers, OnCaller };

struct CallContext {
    std::string_view command;
    Caller const* caller; // null in headless drivers
};

using Body = std::function<Answer(Args const&, CallContext const&)>;

class CommandTable {
public:
    static constexpr size_t MIN_NAME = 8;
    static constexpr size_t MAX_NAME = 42;

    void add_sync(std::string name, Body body);
    void add_async(std::string name, Body body);

    // True when the name is in the table: the invoke now belongs to the entry, which answers it now (sync)
    // or later (async). False: the invoke was dropped unanswered.
    bool dispatch(Invoke invoke, AsyncBodies where = AsyncBodies::OnWorkers) const;

    // Dispatches, answering "Command {} not found" itself when the name is unknown.
    void dispatch_or_reject(Invoke invoke, AsyncBodies where = AsyncBodies::OnWorkers) const;

    struct Listed {
        std::string name;
        CommandKind kind;
    };
    std::vector<Listed> list() const; // sorted by name

private:
    struct Entry {
        std::string name;
        CommandKind kind;
        Body body;
    };
    void add(std::string name, CommandKind kind, Body body);
    std::array<std::vector<Entry>, MAX_NAME + 1> m_by_length;
};

} // namespace qf::ipc
