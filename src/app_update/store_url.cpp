/*
 * Decides whether a download address may be used and whether a downloaded file's digest is the
 * expected one. The address is reduced to its host by hand and also through the HTTP client's
 * parser, and both results go through the same allow-list match.
 */
#include "app_update/store_url.h"

#include "common/text.h"
#include "platform/http_client.h"

namespace qf::app_update {

namespace {

bool host_matches(std::string const& host, std::vector<std::string> const& allowed_hosts)
{
    for (auto const& entry : allowed_hosts) {
        auto name = ascii_lower(trim_view(entry));
        // A blank entry is skipped, since every host ends with an empty name.
        if (name.empty())
            continue;
        if (host == name)
            return true;
        // The dot keeps the match on a label boundary: for "shop.test", "cdn.shop.test" has '.' at
        // index 13 - 9 - 1 = 3 and passes, while "myshop.test" has 'y' at index 1 and fails.
        if (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.')
            return true;
    }
    return false;
}

} // namespace

Result<bool> check_store_url_allowed(std::string_view url, std::vector<std::string> const& allowed_hosts)
{
    auto text = ascii_lower(trim_view(url));
    std::string_view rest;
    if (text.rfind("http://", 0) == 0)
        rest = std::string_view(text).substr(7);
    else if (text.rfind("https://", 0) == 0)
        rest = std::string_view(text).substr(8);
    else
        return Error { "store url not http(s): " + std::string(url) };
    auto authority = rest.substr(0, rest.find('/'));
    // User info ends at the last '@', so the host is what follows it.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    auto written_host = std::string(authority.substr(0, authority.find(':')));
    if (written_host.empty())
        return Error { "store url missing host: " + std::string(url) };
    // Both the host as written and the host the client parses must be allowed: they differ only for
    // addresses built to mislead (a "#" or "\" before an "@", say).
    auto parsed = platform::parse_http_url(std::string(trim_view(url)));
    if (!parsed)
        return false;
    return host_matches(written_host, allowed_hosts) && host_matches(parsed->host, allowed_hosts);
}

bool sha256_digest_matches(unsigned char const digest[32], std::string_view expected)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 32; ++i) {
        unsigned char b = digest[i];
        // High half first: 0xa7 gives 'a', then '7'.
        hex.push_back(HEX[b >> 4]);
        hex.push_back(HEX[b & 15]);
    }
    return equals_ignore_ascii_case(hex, trim_view(expected));
}

} // namespace qf::app_update
