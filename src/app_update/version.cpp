/*
 * Turns version texts into comparable values and orders them. Parsing cuts the text into three
 * numbers and an optional pre-release part; comparison goes through the numbers first and splits
 * the pre-release part only when they tie. Both use the same splitting and number helpers, and the
 * channel is read from the raw text without parsing.
 */
#include "app_update/version.h"

#include "common/text.h"

#include <charconv>
#include <vector>

namespace qf::app_update {

namespace {

std::optional<std::uint64_t> parse_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t value = 0;
    // Digits alone can still overflow: a value above 18446744073709551615 makes from_chars report
    // an error, and the text is refused.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty part.
// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

} // namespace

std::optional<AppVersion> parse_app_version(std::string_view text)
{
    text = trim_view(text);
    while (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    // Build metadata goes first, so a '-' inside it is not taken for the start of a pre-release:
    // "1.2.3+a-b" has none.
    if (auto plus = text.find('+'); plus != std::string_view::npos)
        text = text.substr(0, plus);
    AppVersion version;
    std::string_view core = text;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        auto pre = text.substr(dash + 1);
        // A bare trailing dash, as in "1.2.3-", leaves pre unset, which keeps it non-empty
        // whenever present.
        if (!pre.empty())
            version.pre = std::string(pre);
    }
    auto parts = split(core, '.');
    if (parts.empty() || parts.size() > 3)
        return std::nullopt;
    // Parts that are not written keep their zero, so "1.2" reads as 1.2.0.
    std::uint64_t* fields[] = { &version.major, &version.minor, &version.patch };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto number = parse_number(parts[i]);
        if (!number)
            return std::nullopt;
        *fields[i] = *number;
    }
    return version;
}

std::strong_ordering compare_app_versions(AppVersion const& a, AppVersion const& b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    if (!a.pre && !b.pre)
        return std::strong_ordering::equal;
    // With equal numbers, the release without a pre-release part is the newer one: 1.2.0 is above
    // 1.2.0-beta.9.
    if (!a.pre)
        return std::strong_ordering::greater;
    if (!b.pre)
        return std::strong_ordering::less;
    auto left = split(*a.pre, '.');
    auto right = split(*b.pre, '.');
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        auto x = parse_number(left[i]);
        auto y = parse_number(right[i]);
        // Numeric parts compare as numbers, so beta.10 is above beta.2, which a text comparison
        // would reverse. A numeric part ranks below a textual one.
        if (x && y) {
            if (auto c = *x <=> *y; c != 0)
                return c;
        } else if (x) {
            return std::strong_ordering::less;
        } else if (y) {
            return std::strong_ordering::greater;
        } else {
            auto c = left[i].compare(right[i]);
            if (c != 0)
                return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    // All shared parts are equal here, so the longer list wins: beta.1 is above beta.
    return left.size() <=> right.size();
}

std::string channel_for_version(std::string_view version)
{
    return version.find('-') != std::string_view::npos ? "beta" : "stable";
}

} // namespace qf::app_update
