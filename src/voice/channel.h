#pragma once

// A one-way, unbounded channel between two threads, with ends that close when dropped: a receiver learns
// that every sender is gone, a sender learns that the receiver is gone. The capture uses three of them
// (the start report, the stop request and the done notice).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace qf::voice {

template<class T> struct ChannelState {
    std::mutex mutex; // Guards everything below.
    std::condition_variable_any cv;
    std::deque<T> messages;
    bool sender_alive { true };
    bool receiver_alive { true };
};

template<class T> class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept
    {
        close();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~Sender() { close(); }

    // False when the receiving end is gone (or this end was dropped).
    bool send(T message)
    {
        if (!m_state)
            return false;
        {
            std::scoped_lock lock(m_state->mutex);
            if (!m_state->receiver_alive)
                return false;
            m_state->messages.push_back(std::move(message));
        }
        m_state->cv.notify_all();
        return true;
    }
    void close()
    {
        if (!m_state)
            return;
        {
            std::scoped_lock lock(m_state->mutex);
            m_state->sender_alive = false;
        }
        m_state->cv.notify_all();
        m_state.reset();
    }

private:
    std::shared_ptr<ChannelState<T>> m_state;
};

enum class Received { Message, TimedOut, Closed };

template<class T> class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        close();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~Receiver() { close(); }

    // Waits up to `timeout` for a message (stored in `out` when given). A stop request counts as a time-out.
    Received receive_for(
        std::chrono::milliseconds timeout, std::optional<T>* out = nullptr, std::stop_token stop = {})
    {
        if (!m_state)
            return Received::Closed;
        std::unique_lock lock(m_state->mutex);
        m_state->cv.wait_for(
            lock, stop, timeout, [&] { return !m_state->messages.empty() || !m_state->sender_alive; });
        return take(out);
    }
    // Waits without a time-out (until a message arrives or every sender is gone).
    Received receive(std::optional<T>* out = nullptr)
    {
        if (!m_state)
            return Received::Closed;
        std::unique_lock lock(m_state->mutex);
        m_state->cv.wait(lock, [&] { return !m_state->messages.empty() || !m_state->sender_alive; });
        return take(out);
    }
    void close()
    {
        if (!m_state)
            return;
        {
            std::scoped_lock lock(m_state->mutex);
            m_state->receiver_alive = false;
            m_state->messages.clear();
        }
        m_state.reset();
    }

private:
    // Called with the lock held.
    Received take(std::optional<T>* out)
    {
        if (!m_state->messages.empty()) {
            if (out)
                *out = std::move(m_state->messages.front());
            m_state->messages.pop_front();
            return Received::Message;
        }
        return m_state->sender_alive ? Received::TimedOut : Received::Closed;
    }

    std::shared_ptr<ChannelState<T>> m_state;
};

template<class T> std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto state = std::make_shared<ChannelState<T>>();
    return { Sender<T>(state), Receiver<T>(state) };
}

// The empty message of the stop and done channels.
using Signal = std::monostate;

} // namespace qf::voice
