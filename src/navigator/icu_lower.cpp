// The Unicode module: lower-casing through ICU.

#include "navigator/unicode_module.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qf::navigator::unicode_impl {

namespace {

std::string lower(std::string_view text)
{
    // Malformed UTF-8 becomes U+FFFD here, so such bytes do not come back unchanged.
    auto unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps results independent of the user's language; Turkish rules would lower
    // "I" to a dotless i.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace

} // namespace qf::navigator::unicode_impl

extern "C" __attribute__((visibility("default"))) qf::navigator::UnicodeModule const* qf_unicode_module_v1()
{
    // Static, so the returned pointer outlives the call.
    static constexpr qf::navigator::UnicodeModule table { qf::navigator::unicode_impl::lower };
    return &table;
}
