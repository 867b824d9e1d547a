#pragma once

// Windows rules and records that travel with files from Windows programs and stored data: volume roots
// and volume keys of Windows-form paths, the shell copy engine's failure reasons, and the virtual-file
// descriptors (FileGroupDescriptorW) of the clipboard. Pure code; nothing here calls Windows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::file_ops::windows {

// "C:\" for "c:/Users", "\\srv\share\" for "//srv/share/dir"; none for relative text.
std::optional<std::string> volume_root_of_path(std::string_view text);
// "c:" or "\\srv\share" in lower case; none for relative text.
std::optional<std::string> volume_key(std::string_view text);

// The reason text of a shell copy-engine code (facility 0x8027), or none for another code.
std::optional<std::string> copy_engine_reason(std::uint32_t code);
// "windows error: {reason} (0x........)", or "windows error: " and the system's text for the code.
std::string describe_shell_failure(std::uint32_t code, std::string_view system_text);

struct VirtualFileDescriptor {
    bool is_folder { false };
    std::string name;
};
// The descriptors of a FileGroupDescriptorW block; empty when it is too short.
std::vector<VirtualFileDescriptor> parse_file_group_descriptor(std::string_view block);
// The plain file name a virtual file is saved under, none when nothing usable is left.
std::optional<std::string> virtual_file_name(std::string_view name);

} // namespace qf::file_ops::windows
