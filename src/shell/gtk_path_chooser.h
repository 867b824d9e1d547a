#pragma once

// The window's chooser for a folder or a file (see path_chooser.h), answered from its response signal:
// it never runs a nested main loop inside the handler that asked for it.

#include "common/json.h"
#include "shell/path_chooser.h"

#include <functional>

typedef struct _GtkWindow GtkWindow;

namespace qf::shell {

// Shows the chooser over parent; answer gets the path, or null when the person cancelled or closed it.
void open_folder_or_file_chooser(
    GtkWindow* parent, ChooserRequest const& request, std::function<void(Json)> answer);

} // namespace qf::shell
