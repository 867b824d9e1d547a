#pragma once

// What the desktop program shows for the open-with commands once its window and main loop run: the popup
// context menu and the Open-with dialog. Built by the composition root, handed to the commands that read it
// and to the desktop program's set-up step that fills it; empty in the drivers without a window.

#include "open_with/context_menu.h"
#include "open_with/opener.h"

#include <mutex>

namespace qf::open_with {

class Presenters {
public:
    void set(ContextMenuPresenter menu, OpenWithDialogPresenter dialog)
    {
        std::scoped_lock lock(m_mutex);
        m_menu = std::move(menu);
        m_dialog = std::move(dialog);
    }
    // Copies, so a presenter runs without the lock.
    ContextMenuPresenter menu() const
    {
        std::scoped_lock lock(m_mutex);
        return m_menu;
    }
    OpenWithDialogPresenter dialog() const
    {
        std::scoped_lock lock(m_mutex);
        return m_dialog;
    }

private:
    mutable std::mutex m_mutex; // Guards m_menu and m_dialog.
    ContextMenuPresenter m_menu;
    OpenWithDialogPresenter m_dialog;
};

} // namespace qf::open_with
