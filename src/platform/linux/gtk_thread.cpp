#include "platform/linux/gtk_thread.h"

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

namespace qf::platform::linux_host {

namespace {

// One call waiting for the GTK thread. The caller and the loop's source share it; the last to let go frees
// it.
struct Call {
    enum class State { Queued, Running, Done, Dropped };
    std::function<void()> const* fn { nullptr };
    std::mutex mutex; // Guards state.
    std::condition_variable changed;
    State state { State::Queued };
};

class GtkThread {
public:
    bool run(std::function<void()> const& fn)
    {
        GMainContext* context = g_main_context_default();
        if (g_main_context_is_owner(context)) {
            fn();
            return true;
        }
        start_once();
        auto call = std::make_shared<Call>();
        call->fn = &fn;
        {
            std::scoped_lock lock(m_mutex);
            if (m_closing)
                return false;
            m_waiting.insert(call);
        }
        // Always through the loop: g_main_context_invoke would run fn right here on a thread that can
        // take the context while nobody runs its loop.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, dispatch, new std::shared_ptr<Call>(call),
            [](gpointer held) { delete static_cast<std::shared_ptr<Call>*>(held); });
        g_source_attach(source, context);
        g_source_unref(source);
        bool ran = false;
        {
            std::unique_lock lock(call->mutex);
            call->changed.wait(lock,
                [&] { return call->state == Call::State::Done || call->state == Call::State::Dropped; });
            ran = call->state == Call::State::Done;
        }
        std::scoped_lock lock(m_mutex);
        m_waiting.erase(call);
        return ran;
    }

    // At the end of the program: the calls still queued are answered as not run, and the loop of our own
    // thread, where there is one, is stopped and the thread joined.
    void close()
    {
        {
            std::scoped_lock lock(m_mutex);
            m_closing = true;
            for (auto const& call : m_waiting) {
                std::scoped_lock call_lock(call->mutex); // lock order: m_mutex, then a call's mutex
                if (call->state == Call::State::Queued) {
                    call->state = Call::State::Dropped;
                    call->changed.notify_all();
                }
            }
        }
        if (m_own.joinable()) {
            m_own.request_stop();
            m_own.join();
        }
    }

private:
    static gboolean dispatch(gpointer held)
    {
        auto const& call = *static_cast<std::shared_ptr<Call>*>(held);
        {
            std::scoped_lock lock(call->mutex);
            if (call->state != Call::State::Queued)
                return G_SOURCE_REMOVE;
            call->state = Call::State::Running;
        }
        try {
            (*call->fn)();
        } catch (...) {
            // Nothing unwinds through GLib; the caller sees what fn left in its own variables.
        }
        std::scoped_lock lock(call->mutex);
        call->state = Call::State::Done;
        call->changed.notify_all();
        return G_SOURCE_REMOVE;
    }

    // The desktop program has opened a display on its own GTK thread before any command ran; this is the
    // one GDK call made off the GTK thread, a read of what was set up then. Elsewhere a thread of ours takes
    // the default main context; when another thread holds it already, that thread's loop serves the calls.
    void start_once()
    {
        std::call_once(m_started, [this] {
            if (gdk_display_get_default())
                return;
            std::promise<bool> taken;
            auto owner = taken.get_future();
            m_own = std::jthread([taken = std::move(taken)](std::stop_token stop) mutable {
                GMainContext* context = g_main_context_default();
                bool acquired = g_main_context_acquire(context);
                taken.set_value(acquired);
                if (!acquired)
                    return;
                std::stop_callback wake(stop, [context] { g_main_context_wakeup(context); });
                while (!stop.stop_requested())
                    g_main_context_iteration(context, TRUE);
                g_main_context_release(context);
            });
            if (!owner.get())
                m_own.join();
        });
    }

    std::once_flag m_started;
    std::jthread m_own; // the loop of the headless drivers; none where the program runs GTK itself
    std::mutex m_mutex; // Guards m_closing and m_waiting.
    bool m_closing { false };
    std::set<std::shared_ptr<Call>> m_waiting;
};

GtkThread& gtk_thread()
{
    // Never destroyed: callers on other threads may still reach it while statics are torn down at exit.
    static GtkThread* const thread = new GtkThread;
    // Stops the thread at exit; made after the thread object, so torn down before anything made earlier.
    static struct Closer {
        ~Closer() { thread->close(); }
    } const closer;
    return *thread;
}

} // namespace

bool run_on_gtk_thread(std::function<void()> const& fn) { return gtk_thread().run(fn); }

bool display_named()
{
    char const* x11 = std::getenv("DISPLAY");
    char const* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool gtk_display_ready()
{
    // 0 not known yet, 1 ready, -1 none. Not a static initialiser: a caller waits for the GTK thread here,
    // and the GTK thread may ask too.
    static std::atomic<int> s_known { 0 };
    if (int known = s_known.load())
        return known > 0;
    bool ready = false;
    bool ran = run_on_gtk_thread([&] {
        static std::optional<bool> s_opened; // only ever touched on the GTK thread
        if (!s_opened)
            s_opened = gdk_display_get_default() || (display_named() && gtk_init_check(nullptr, nullptr));
        ready = *s_opened;
    });
    if (!ran)
        return false;
    s_known.store(ready ? 1 : -1);
    return ready;
}

} // namespace qf::platform::linux_host
