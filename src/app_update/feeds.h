#pragma once

// The release feeds: which sources a channel has, the timed download of one file, fetching manifest and
// signature from each source, choosing the source whose feed is used.

#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qf::platform {
class HttpClient;
}

namespace qf::app_update {

struct UpdateSource {
    std::string name; // "github" or "oss"
    std::string url; // the manifest
};

struct FeedFetch {
    std::string name;
    std::uint64_t latency_ms { 0 };
    bool ok { false };
    std::optional<std::string> manifest;
    std::optional<std::string> signature;
};

struct FeedAttempt {
    std::string name;
    std::uint64_t latency_ms { 0 };
    bool ok { false };
};

inline constexpr std::uint64_t FAST_ANSWER_MS = 1200;

std::vector<UpdateSource> update_sources_for_channel(std::string const& channel);

struct TimedBody {
    std::string body;
    std::uint64_t elapsed_ms { 0 };
};

// One GET with a 3.5 s limit and a 10 MiB body limit; the body must be UTF-8.
// Errors: "GET {url}: {}", "read {url}: {}".
Result<TimedBody> fetch_url_bytes_timed(platform::HttpClient const& http, std::string const& url);

std::vector<FeedFetch> fetch_update_feeds(platform::HttpClient const& http, std::string const& channel);
std::optional<std::string> select_update_source(std::vector<FeedAttempt> const& attempts);
std::string update_sources_unreachable_error(std::vector<FeedAttempt> const& attempts);

struct VerifiedFeed {
    std::string source; // the chosen source's name
    std::string manifest; // verified bytes
};

// The shared front half of the check and the installation: fetch, select, verify.
Result<VerifiedFeed> fetch_verified_feed(platform::HttpClient const& http, std::string const& channel);

} // namespace qf::app_update
