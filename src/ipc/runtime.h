#pragma once

// The async runtime: a worker pool that runs the asynchronous command bodies. It grows on demand up to a cap,
// so a few long commands never starve the others, and shrinks again when idle. Blocking work runs on the
// thread that asks for it, which waits for it in any case.

#include "common/result.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qf::ipc {

class ThreadPool {
public:
    ThreadPool(std::string name, size_t max_threads);
    ~ThreadPool(); // finishes the queued tasks, then joins

    void submit(std::function<void()> task);
    // Waits until no task is queued or running.
    void wait_idle();

private:
    struct Slot {
        std::jthread thread;
        bool finished { false };
    };
    void worker_main(std::stop_token stop, Slot* slot);

    std::string m_name;
    size_t const m_max_threads;
    std::mutex m_mutex; // Guards everything below.
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::list<Slot> m_threads;
    size_t m_idle_threads { 0 };
    size_t m_running { 0 };
    size_t m_live_threads { 0 };
    bool m_stopping { false };
};

class Runtime {
public:
    // Process-wide by nature: one worker pool serves every driver, table and subsystem of the process.
    static Runtime& instance();

    void spawn(std::function<void()> task) { m_workers.submit(std::move(task)); }

    // Runs fn here, on the calling thread, and returns its result; an exception escaping fn becomes the
    // error "{command} worker failed: {text}". The caller waits for the result in any case: handing fn to
    // a thread of its own and back cost a thread start and two wake-ups per command, and freed no worker.
    template<class F> static auto run_here(std::string_view command, F&& fn) -> decltype(fn())
    {
        try {
            return fn();
        } catch (std::exception const& e) {
            return Error { std::string(command) + " worker failed: " + e.what() };
        } catch (...) {
            return Error { std::string(command) + " worker failed: unknown error" };
        }
    }

    // Waits until every spawned task has finished (drivers before exit, tests).
    void wait_idle() { m_workers.wait_idle(); }

private:
    Runtime();
    ThreadPool m_workers;
};

} // namespace qf::ipc
