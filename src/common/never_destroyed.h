#pragma once

// A value made in place that is never destroyed: for the few process-lifetime objects whose destructor
// must not run at exit (a previewer program the preview bridge started stays open when the program ends).
// No heap allocation, so leak checkers see nothing lost.

#include <new>
#include <utility>

namespace qf {

template<class T> class NeverDestroyed {
public:
    template<class... Args> explicit NeverDestroyed(Args&&... args)
    {
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(NeverDestroyed const&) = delete;
    NeverDestroyed& operator=(NeverDestroyed const&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    T const& get() const { return *std::launder(reinterpret_cast<T const*>(m_storage)); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

} // namespace qf
