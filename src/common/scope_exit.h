#pragma once

#include <utility>

namespace qf {

// Runs a cleanup when the scope ends, unless released.
template<class F> class ScopeExit {
public:
    explicit ScopeExit(F fn)
        : m_fn(std::move(fn))
    {
    }
    ScopeExit(ScopeExit const&) = delete;
    ScopeExit& operator=(ScopeExit const&) = delete;
    ~ScopeExit()
    {
        if (m_armed)
            m_fn();
    }
    void release() { m_armed = false; }

private:
    F m_fn;
    bool m_armed { true };
};

} // namespace qf
