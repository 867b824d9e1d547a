/*
 * Two stateless tests on the front of an address; nothing is decoded or normalised first.
 */
#include "shell/page_policy.h"

#include "common/text.h"

namespace qf::shell {

bool is_own_page_uri(std::string_view uri)
{
    // The origin is exact: "quenfold://app" followed by the path, never "quenfold://app.example/…".
    constexpr std::string_view ORIGIN = "quenfold://app";
    if (uri.size() < ORIGIN.size() || !equals_ignore_ascii_case(uri.substr(0, ORIGIN.size()), ORIGIN))
        return false;
    auto rest = uri.substr(ORIGIN.size());
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

bool url_in_opener_scope(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    auto scheme = url.substr(0, colon);
    auto rest = url.substr(colon + 1);
    if (equals_ignore_ascii_case(scheme, "mailto") || equals_ignore_ascii_case(scheme, "tel"))
        return true;
    if (equals_ignore_ascii_case(scheme, "http") || equals_ignore_ascii_case(scheme, "https"))
        return rest.starts_with("//") && rest.size() > 2;
    return false;
}

} // namespace qf::shell
