#pragma once

// Elapsed wall time for the timing lines: milliseconds with one decimal.

#include <chrono>
#include <cstdio>
#include <string>

namespace qf::navigator {

class Stopwatch {
public:
    Stopwatch()
        : m_start(std::chrono::steady_clock::now())
    {
    }
    double elapsed_ms() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }
    // "12.3ms"
    std::string text() const
    {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.1fms", elapsed_ms());
        return buffer;
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

} // namespace qf::navigator
