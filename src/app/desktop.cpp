#include "app/desktop.h"

#include <atomic>

namespace qf::app {

namespace {

std::atomic<Desktop*> s_desktop { nullptr };
std::atomic<bool> s_reveal_registered { false };
std::atomic<bool> s_reveal { false };

} // namespace

void set_desktop(Desktop* desktop) { s_desktop.store(desktop); }

Desktop* desktop() { return s_desktop.load(); }

void register_startup_reveal(bool reveal)
{
    s_reveal.store(reveal, std::memory_order_seq_cst);
    s_reveal_registered.store(true, std::memory_order_seq_cst);
}

std::optional<bool> take_startup_reveal()
{
    if (!s_reveal_registered.load())
        return std::nullopt;
    return s_reveal.exchange(false, std::memory_order_seq_cst);
}

} // namespace qf::app
