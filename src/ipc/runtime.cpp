#include "ipc/runtime.h"

#include <chrono>

namespace qf::ipc {

namespace {
constexpr auto IDLE_EXIT = std::chrono::seconds(10);
}

ThreadPool::ThreadPool(std::string name, size_t max_threads)
    : m_name(std::move(name))
    , m_max_threads(max_threads)
{
}

ThreadPool::~ThreadPool()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    std::list<Slot> threads;
    {
        std::scoped_lock lock(m_mutex);
        threads = std::move(m_threads);
    }
    for (auto& slot : threads)
        slot.thread.request_stop();
    threads.clear(); // joins
}

void ThreadPool::submit(std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    m_queue.push_back(std::move(task));
    // Idle threads that have not woken yet are already spoken for by the tasks queued before this one.
    if (m_queue.size() > m_idle_threads && m_live_threads < m_max_threads) {
        // Threads that ended after idling leave their slot behind; join and drop those first.
        m_threads.remove_if([](Slot const& slot) { return slot.finished; });
        ++m_live_threads;
        auto& slot = m_threads.emplace_back();
        slot.thread = std::jthread([this, s = &slot](std::stop_token stop) { worker_main(stop, s); });
    }
    lock.unlock();
    m_wake.notify_one();
}

void ThreadPool::wait_idle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void ThreadPool::worker_main(std::stop_token stop, Slot* slot)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stopping || stop.stop_requested())
                break;
            ++m_idle_threads;
            bool woke
                = m_wake.wait_for(lock, stop, IDLE_EXIT, [this] { return !m_queue.empty() || m_stopping; });
            --m_idle_threads;
            if (!woke && m_queue.empty())
                break; // idle too long: let the pool shrink
            continue;
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        --m_running;
        if (m_queue.empty() && m_running == 0)
            m_idle.notify_all();
    }
    --m_live_threads;
    slot->finished = true;
}

Runtime& Runtime::instance()
{
    // Never destroyed: detached answers may still be running while static objects are torn down at exit.
    static Runtime* runtime = new Runtime;
    return *runtime;
}

Runtime::Runtime()
    : m_workers("qf-worker", std::max<size_t>(64, std::thread::hardware_concurrency()))
{
}

} // namespace qf::ipc
