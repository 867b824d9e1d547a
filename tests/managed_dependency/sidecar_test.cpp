/*
 * Checks how a gateway's base URL is cleaned and split, how a busy port is swapped for a free one,
 * and how the health probe judges a reply. The URL cases work on strings alone. The port case
 * holds a real port open and feeds the picked URL back through the parser, while the probe case
 * replaces the test server's /health reply before each call.
 */
#include "dependency_fixture.h"
#include "managed_dependency/artifacts.h"
#include "managed_dependency/sidecar.h"

#include <gtest/gtest.h>

namespace qf::managed_dependency {
namespace {

using Parts = std::optional<std::pair<std::string, std::uint16_t>>;

TEST(BaseUrl, HostAndPortNormalisingAndFileNames)
{
    // The first half of a pair keeps the scheme and the IPv6 brackets; the path is dropped. The
    // port has to be written out, so http's default of 80 is not filled in, and 65536 is refused
    // as one more than 16 bits hold. A plus sign or an empty host does not prevent a match.
    for (auto const& [url, parts] : std::vector<std::pair<std::string, Parts>> {
             { "http://127.0.0.1:18790/api", Parts { { "http://127.0.0.1", 18790 } } },
             { "http://[::1]:8080", Parts { { "http://[::1]", 8080 } } },
             { "http://host:+80", Parts { { "http://host", 80 } } },
             { "http://:80", Parts { { "http://", 80 } } },
             { "http://[::1]", std::nullopt },
             { "http://localhost", std::nullopt },
             { "http://127.0.0.1:", std::nullopt },
             { "http://127.0.0.1:65536", std::nullopt },
             { "127.0.0.1:80", std::nullopt },
         })
        EXPECT_EQ(parse_base_url_host_port(url), parts) << url;
    EXPECT_EQ(normalize_base_url(std::string(" http://a:1/// ")), "http://a:1");
    // Trimming and slash removal leave nothing here, which counts the same as no URL at all.
    EXPECT_EQ(normalize_base_url(std::string(" / ")), std::nullopt);
    EXPECT_EQ(normalize_base_url(std::nullopt), std::nullopt);

    // Query and fragment are cut before the last path segment is taken; an empty last segment
    // falls back to "artifact".
    EXPECT_EQ(url_file_name("https://s.test/download/tool.zip?v=2#top"), "tool.zip");
    EXPECT_EQ(url_file_name("https://s.test/download/"), "artifact");
    extension_host::StoreEntry entry;
    entry.asset_url = "https://s.test/a%20b.bin";
    // A blank file_name gives way to the URL's name, whose percent escapes stay undecoded.
    entry.file_name = "   ";
    EXPECT_EQ(artifact_file_name(entry), "a%20b.bin");
    entry.file_name = " own.bin ";
    EXPECT_EQ(artifact_file_name(entry), "own.bin");
}

TEST(BaseUrl, AFreePortIsPickedPastATakenOne)
{
    auto port = test::unused_port();
    test::PortSquatter taken(port);
    auto base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_FALSE(port_is_free("127.0.0.1", static_cast<std::uint16_t>(port)));
    // The name localhost is reported as not free even for a port this test does not occupy, and
    // below the picker returns a localhost URL unchanged.
    EXPECT_FALSE(port_is_free("localhost", static_cast<std::uint16_t>(port + 1)));
    auto moved = pick_free_port_url(base + "/api");
    auto parts = parse_base_url_host_port(moved);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, "http://127.0.0.1");
    EXPECT_GT(parts->second, port);
    // The search goes upwards and ends at most 32 ports above the taken one.
    EXPECT_LE(parts->second, port + 32);
    EXPECT_EQ(moved.find("/api"), std::string::npos);
    EXPECT_EQ(pick_free_port_url("http://localhost:" + std::to_string(port)),
        "http://localhost:" + std::to_string(port));
}

TEST(HealthProbe, AcceptsOkBodiesAndNamesEveryFailure)
{
    test::FeedServer server;
    struct Case {
        std::string body;
        int status;
        std::string outcome; // the status on success, else a part of the error
        bool ok;
    };
    for (auto const& c : std::vector<Case> {
             { R"({"status":"ok","version":"2.1","transport":"http"})", 200, "ok", true },
             { R"({"status":"OK"})", 200, "OK", true },
             { R"({"ok":true})", 200, "ok", true },
             { R"({"status":1,"ok":true})", 200, "ok", true },
             { R"({"status":"starting"})", 200,
                 R"(tool-runtime gateway /health unexpected status: {"status":"starting"})", false },
             { R"({"status":"degraded","ok":true})", 200,
                 "tool-runtime gateway /health unexpected status: ", false },
             { R"({"status":"ok"})", 503, "tool-runtime gateway request failed (", false },
             { "not json", 200, "tool-runtime gateway JSON decode failed (", false },
         }) {
        server.put("/health", c.body, c.status);
        auto reply = gateway_health_check(platform::HostHttpClient(), server.url("///"));
        if (c.ok) {
            ASSERT_TRUE(reply.has_value()) << c.body << ": " << reply.error().message;
            EXPECT_EQ(reply->status, c.outcome);
        } else {
            ASSERT_FALSE(reply.has_value()) << c.body;
            // rfind from position 0 tests for a prefix, since the rest of the message varies.
            EXPECT_EQ(reply.error().message.rfind(c.outcome, 0), 0u) << reply.error().message;
        }
    }
    server.put("/health", R"({"status":"ok","version":"2.1","transport":"http"})");
    auto full = gateway_health_check(platform::HostHttpClient(), server.url());
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->version, "2.1");
    EXPECT_EQ(full->transport, "http");
    for (auto const* blank : { "   ", "/" })
        EXPECT_EQ(gateway_health_check(platform::HostHttpClient(), blank).error().message,
            "tool-runtime gateway base URL is empty");
}

} // namespace
} // namespace qf::managed_dependency
