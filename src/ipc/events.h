#pragma once

// Events pushed to the front end. One sink per process, set by the driver: the desktop program delivers
// to the web view, qfd-ipc prints, qfd-bridge streams, tests capture. emit_event may be called from any
// thread; without a sink events are dropped.

#include "common/json.h"

#include <memory>
#include <string>

namespace qf::ipc {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Called from any thread; implementations serialise delivery themselves.
    virtual void emit(std::string const& name, Json const& payload) = 0;
};

// Process-wide by nature: the one sink is the driver's channel to the front end.
void set_event_sink(std::shared_ptr<EventSink> sink);
void emit_event(std::string const& name, Json const& payload);

} // namespace qf::ipc
