#pragma once

// The desktop's file clipboard: a list of paths marked as copied or cut, shared with other programs.
// On Linux it is the GTK clipboard with x-special/gnome-copied-files and text/uri-list.

#include "common/result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qf::platform {

struct ClipboardFiles {
    std::vector<std::string> paths;
    std::optional<std::string> mode; // "copy", "cut", or none when no file list was found
};

class ShellClipboardAdapter {
public:
    virtual ~ShellClipboardAdapter() = default;
    // mode "cut" marks a move; any other text a copy. No path left after trimming empties the clipboard.
    virtual Result<void> write(std::vector<std::string> const& paths, std::string const& mode) = 0;
    // Puts one text on the clipboard as plain Unicode text (no file list); the text is not trimmed.
    virtual Result<void> write_text(std::string const& text) = 0;
    virtual Result<ClipboardFiles> read() = 0;
    virtual Result<void> clear() = 0;
};

// The process's adapter; null when the host has no clipboard (no display).
std::shared_ptr<ShellClipboardAdapter> host_shell_clipboard_adapter();

} // namespace qf::platform
