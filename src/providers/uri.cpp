#include "providers/uri.h"

#include "common/text.h"

#include <algorithm>
#include <vector>

namespace qf::providers {

Result<ProviderUri> parse_provider_uri(std::string_view text)
{
    auto trimmed = trim_unicode_space(text);
    ProviderUri uri;
    // Blank text is not a fault: it gives the default URI, whose backend is "root".
    if (trimmed.empty())
        return uri;
    if (!starts_with_ignore_ascii_case(trimmed, "zolt://"))
        return Error { NOT_A_PROVIDER_URI };
    auto rest = trimmed.substr(7);
    std::string_view location = rest;
    std::string_view query;
    bool has_query = false;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        location = rest.substr(0, q);
        query = rest.substr(q + 1);
        has_query = true;
    }
    while (!location.empty() && location.front() == '/')
        location.remove_prefix(1);
    if (!location.empty()) {
        auto slash = location.find('/');
        std::string_view backend = location.substr(0, slash);
        uri.backend = ascii_lower(backend);
        uri.path = slash == std::string_view::npos ? std::string() : std::string(location.substr(slash + 1));
    }
    if (has_query) {
        while (true) {
            auto amp = query.find('&');
            auto piece = query.substr(0, amp);
            if (!piece.empty()) {
                auto eq = piece.find('=');
                std::string key(piece.substr(0, eq));
                std::string value
                    = eq == std::string_view::npos ? std::string() : std::string(piece.substr(eq + 1));
                // A repeated key keeps its last value; "k" and "k=" both store an empty value.
                uri.query[std::move(key)] = std::move(value);
            }
            if (amp == std::string_view::npos)
                break;
            query.remove_prefix(amp + 1);
        }
    }
    return uri;
}

std::string format_provider_uri(ProviderUri const& uri)
{
    std::string out = "zolt://" + uri.backend;
    if (!uri.path.empty())
        out += "/" + uri.path;
    if (!uri.query.empty()) {
        std::vector<std::string> pieces;
        pieces.reserve(uri.query.size());
        for (auto const& [key, value] : uri.query)
            pieces.push_back(value.empty() ? key : key + "=" + value);
        // The map's key order is not enough: the piece "a!=1" sorts before "a=1", though key "a"
        // precedes "a!".
        std::sort(pieces.begin(), pieces.end());
        out += "?";
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (i)
                out += "&";
            out += pieces[i];
        }
    }
    return out;
}

std::string percent_encode_uri(std::string_view text) { return percent_encode(text); }

} // namespace qf::providers
