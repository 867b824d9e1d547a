#pragma once

// Room for a listing's rows and sort keys, which are filled as soon as it is made: a large one gets its
// pages mapped in one system call (MAP_POPULATE) instead of one page fault per page, which costs far more
// (above all in a virtual machine). A small one, or one the system will not map, comes from the heap.

#include <cstddef>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace qf::navigator::detail {

// Room for a fixed number of values, made one after another at the end (the values are written once, where
// they stay, instead of being made empty first and written again).
template<class T> class PopulatedArray {
public:
    PopulatedArray() = default;
    // Room for `capacity` values; none is made yet.
    explicit PopulatedArray(size_t capacity)
        : m_capacity(capacity)
    {
        size_t const bytes = capacity * sizeof(T);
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

    // Makes the next value; there must be room for it.
    template<class... Args> T& emplace_back(Args&&... args)
    {
        T* at = m_data + m_size;
        ::new (static_cast<void*>(at)) T(std::forward<Args>(args)...);
        ++m_size;
        return *at;
    }

    // Destroys the values from `count` on.
    void truncate(size_t count)
    {
        if (count < m_size) {
            std::destroy(m_data + count, m_data + m_size);
            m_size = count;
        }
    }

    T* data() { return m_data; }
    T const* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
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
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    void release()
    {
        if (!m_data)
            return;
        std::destroy_n(m_data, m_size);
        if (m_mapped)
            ::munmap(m_data, m_capacity * sizeof(T));
        else
            ::operator delete(m_data, std::align_val_t(alignof(T)));
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
        m_mapped = false;
    }

    T* m_data { nullptr };
    size_t m_size { 0 }; // values made
    size_t m_capacity { 0 };
    bool m_mapped { false };
};

} // namespace qf::navigator::detail
