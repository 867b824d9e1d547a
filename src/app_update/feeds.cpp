/*
 * Finds the release manifest for a channel and returns it only once its signature has been
 * verified. fetch_verified_feed drives the rest: it downloads manifest and signature from the
 * channel's sources in turn, picks one source by success and speed, and checks that source's
 * signature against the configured key. Failed sources stay in the list of attempts, so the error
 * can name what was tried.
 */
#include "app_update/feeds.h"

#include "app_update/endpoints.h"
#include "app_update/minisign.h"
#include "common/text.h"
#include "platform/http_client.h"

#include <chrono>

namespace qf::app_update {

// The order matters: github comes first so that a fast answer from it can spare the second
// download. A channel name other than "beta" gets both sources.
std::vector<UpdateSource> update_sources_for_channel(std::string const& channel)
{
    auto endpoints = update_endpoints();
    std::string oss = endpoints.api_base_url + "/updates/" + UPDATE_PRODUCT + "/";
    if (channel == "beta")
        return { { "oss", oss + "latest-beta.json" } };
    return {
        { "github", endpoints.repo_url + "/releases/latest/download/latest.json" },
        { "oss", oss + "latest.json" },
    };
}

Result<TimedBody> fetch_url_bytes_timed(platform::HttpClient const& http, std::string const& url)
{
    auto start = std::chrono::steady_clock::now();
    platform::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(3500);
    request.max_body_bytes = 10ULL * 1024 * 1024;
    request.max_redirects = 10;
    auto response = http.perform(request);
    // The prefix tells the stages apart: "read" for a body that is too large or not UTF-8, "GET"
    // for a failed request or an HTTP error status.
    if (response.outcome == platform::HttpOutcome::TooLarge)
        return Error { "read " + url + ": " + response.error };
    if (!response.done())
        return Error { "GET " + url + ": " + response.error };
    if (response.status >= 400)
        return Error { "GET " + url + ": HTTP status " + std::to_string(response.status) };
    if (!is_valid_utf8(response.body))
        return Error { "read " + url + ": the body is not valid UTF-8" };
    auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return TimedBody { std::move(response.body), static_cast<std::uint64_t>(elapsed.count()) };
}

// A source counts as ok only when both manifest and signature arrive. The latency is the
// manifest's alone; the signature's time is not added.
std::vector<FeedFetch> fetch_update_feeds(platform::HttpClient const& http, std::string const& channel)
{
    std::vector<FeedFetch> fetches;
    for (auto const& source : update_sources_for_channel(channel)) {
        auto manifest = fetch_url_bytes_timed(http, source.url);
        if (!manifest) {
            fetches.push_back({ source.name, 0, false, {}, {} });
            continue;
        }
        auto signature = fetch_url_bytes_timed(http, source.url + ".minisig");
        if (!signature) {
            fetches.push_back({ source.name, 0, false, {}, {} });
            continue;
        }
        fetches.push_back({ source.name, manifest->elapsed_ms, true, std::move(manifest->body),
            std::move(signature->body) });
        // With github answering in 900 ms, oss is never asked; at 1300 ms it is, and the two are
        // compared.
        if (source.name == "github" && fetches.back().latency_ms <= FAST_ANSWER_MS)
            break;
    }
    return fetches;
}

// Prefers github up to and including 1200 ms, otherwise takes the lowest latency. With github at
// 1300, oss at 800 wins, but oss at 2000 loses to github.
std::optional<std::string> select_update_source(std::vector<FeedAttempt> const& attempts)
{
    for (auto const& attempt : attempts) {
        if (attempt.ok && attempt.name == "github") {
            if (attempt.latency_ms <= FAST_ANSWER_MS)
                return attempt.name;
            break;
        }
    }
    FeedAttempt const* best = nullptr;
    for (auto const& attempt : attempts) {
        // The strict comparison keeps the earlier source on a tie.
        if (attempt.ok && (!best || attempt.latency_ms < best->latency_ms))
            best = &attempt;
    }
    if (!best)
        return std::nullopt;
    return best->name;
}

// Joins the names in the order tried, for example "github / oss".
std::string update_sources_unreachable_error(std::vector<FeedAttempt> const& attempts)
{
    std::string names;
    for (auto const& attempt : attempts) {
        if (!names.empty())
            names += " / ";
        names += attempt.name;
    }
    return "所有更新源都不可达（已尝试 " + names + "）";
}

// Only the chosen feed is verified: a signature that does not match ends in an error, with no
// second try at another source.
Result<VerifiedFeed> fetch_verified_feed(platform::HttpClient const& http, std::string const& channel)
{
    auto fetches = fetch_update_feeds(http, channel);
    std::vector<FeedAttempt> attempts;
    for (auto const& fetch : fetches)
        attempts.push_back({ fetch.name, fetch.latency_ms, fetch.ok });
    auto chosen = select_update_source(attempts);
    if (!chosen)
        return Error { update_sources_unreachable_error(attempts) };
    FeedFetch const* fetch = nullptr;
    for (auto const& candidate : fetches) {
        if (candidate.name == *chosen) {
            fetch = &candidate;
            break;
        }
    }
    if (!fetch || !fetch->manifest)
        return Error { "选中源 " + *chosen + " 没有清单内容" };
    // Checks the same bytes that are returned below, with no further download in between. A
    // missing signature is passed as an empty text.
    QF_TRY(verify_minisign_signature(
        *fetch->manifest, fetch->signature.value_or(""), update_endpoints().public_key));
    return VerifiedFeed { *chosen, *fetch->manifest };
}

} // namespace qf::app_update
