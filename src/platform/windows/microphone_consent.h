#pragma once

// The microphone consent values of Windows (REG_SZ "Value" under the CapabilityAccessManager consent
// store): whether the bytes that RegGetValueW put into its 32-byte buffer say "deny".

#include <optional>
#include <string_view>

namespace qf::platform::windows {

inline constexpr char const* MICROPHONE_CONSENT_SYSTEM_KEY
    = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
inline constexpr char const* MICROPHONE_CONSENT_DESKTOP_APPS_KEY
    = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\"
      "NonPackaged";
inline constexpr std::size_t MICROPHONE_CONSENT_BUFFER_BYTES = 32;

// `value`: the REG_SZ data as UTF-16LE bytes, nullopt when the read failed (missing key or value, another
// type, access refused). Data longer than the buffer counts as a failed read. Denied when the first 16
// units, decoded with U+FFFD for invalid ones, without trailing U+0000 and trimmed of white space, are
// "deny" in any ASCII case. Every failure answers false.
bool consent_value_denied(std::optional<std::string_view> value);

} // namespace qf::platform::windows
