/*
 * Decodes the stored bytes to UTF-8, strips padding and compares the rest with one word, so
 * undecodable text simply fails the comparison.
 */
#include "platform/windows/microphone_consent.h"

#include "common/text.h"

namespace qf::platform::windows {

bool consent_value_denied(std::optional<std::string_view> value)
{
    if (!value || value->size() > MICROPHONE_CONSENT_BUFFER_BYTES)
        return false;
    auto units = utf16_units_of(*value, ByteOrder::LittleEndian);
    if (units.size() > MICROPHONE_CONSENT_BUFFER_BYTES / 2)
        units.resize(MICROPHONE_CONSENT_BUFFER_BYTES / 2);
    auto text = utf16_to_utf8(units, Surrogates::Replace).value_or(std::string());
    // NULs must go before the trim, because a trailing terminator would shield white space in
    // front of it.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    auto trimmed = trim_unicode_space(text);
    return trimmed.size() == 4 && equals_ignore_ascii_case(trimmed, "deny");
}

} // namespace qf::platform::windows
