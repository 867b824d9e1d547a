#pragma once

// What the Windows discovery rules read from the host: environment variables, file metadata and folder
// listings, with paths as Windows text. Tests give a fake; nothing here calls the system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::platform::windows {

class HostView {
public:
    virtual ~HostView() = default;
    // nullopt when unset or not valid Unicode.
    virtual std::optional<std::string> env(std::string_view name) const = 0;
    // Metadata following links: an existing entry that is not a directory.
    virtual bool is_file(std::string const& path) const = 0;
    virtual bool is_dir(std::string const& path) const = 0;
    // Names of the direct entries in listing order; nullopt when the folder cannot be listed.
    virtual std::optional<std::vector<std::string>> list_dir(std::string const& path) const = 0;
};

// Joins like a Windows path: one "\" between the parts unless the first already ends in a separator.
std::string join(std::string_view base, std::string_view tail);

} // namespace qf::platform::windows
