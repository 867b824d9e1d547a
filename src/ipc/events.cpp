/*
 * Forwards events to a shared sink that can be swapped while other threads emit.
 */
#include "ipc/events.h"

#include "common/json_full.h"

#include <mutex>

namespace qf::ipc {

namespace {
std::mutex s_sink_mutex; // Guards s_sink.
std::shared_ptr<EventSink> s_sink;
} // namespace

void set_event_sink(std::shared_ptr<EventSink> sink)
{
    std::scoped_lock lock(s_sink_mutex);
    s_sink = std::move(sink);
}

void emit_event(std::string const& name, Json const& payload)
{
    std::shared_ptr<EventSink> sink;
    {
        // The copy keeps a replaced sink alive through emit, which runs unlocked.
        std::scoped_lock lock(s_sink_mutex);
        sink = s_sink;
    }
    if (sink)
        sink->emit(name, payload);
}

} // namespace qf::ipc
