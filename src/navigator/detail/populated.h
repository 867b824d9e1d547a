#pragma once

// An array for a listing's rows and sort keys, which are filled whole right after they are made: a large
// one gets its pages mapped in one system call (MAP_POPULATE) instead of one page fault per page, which
// costs far more (above all in a virtual machine). A small one, or one the system will not map, comes from
// the heap as usual.

#include <cstddef>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace qf::navigator::detail {

template<class T> class PopulatedArray {
public:
    PopulatedArray() = default;
    // `count` values, value-initialised.
    explicit PopulatedArray(size_t count)
        : m_size(count)
    {
        size_t const bytes = count * sizeof(T);
        if (bytes >= MIN_MAPPED) {
            void* memory = ::mmap(
                nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (memory != MAP_FAILED) {
                m_data = static_cast<T*>(memory);
                m_mapped = true;
            }
        }
        if (!m_data)
            m_data = static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
        std::uninitialized_value_construct_n(m_data, count);
    }
    ~PopulatedArray() { release(); }
    PopulatedArray(PopulatedArray&& other) noexcept { take(other); }
    PopulatedArray& operator=(PopulatedArray&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    PopulatedArray(PopulatedArray const&) = delete;
    PopulatedArray& operator=(PopulatedArray const&) = delete;

    T* data() { return m_data; }
    T const* data() const { return m_data; }
    size_t size() const { return m_size; }
    T& operator[](size_t i) { return m_data[i]; }
    T const& operator[](size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }

private:
    static constexpr size_t MIN_MAPPED = 64 << 10;

    void take(PopulatedArray& other)
    {
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    void release()
    {
        if (!m_data)
            return;
        std::destroy_n(m_data, m_size);
        if (m_mapped)
            ::munmap(m_data, m_size * sizeof(T));
        else
            ::operator delete(m_data, std::align_val_t(alignof(T)));
        m_data = nullptr;
        m_size = 0;
        m_mapped = false;
    }

    T* m_data { nullptr };
    size_t m_size { 0 };
    bool m_mapped { false };
};

} // namespace qf::navigator::detail
