/*
 * Drives the knowledge service client against a fake HTTP server that each test's fixture owns,
 * and compares the error records, the health record and the requests the server saw. The address
 * and token live in process-wide state, made of two environment variables and the overrides on the
 * program's address object, so the fixture clears both sources around each test. Direct calls and
 * commands read that same state, which lets a test set it once and check either route. Failures
 * are compared as compact JSON text, mostly by prefix, because the tail of a reason depends on the
 * parser or the network layer.
 */
#include "app/services.h"
#include "command_call.h"
#include "common/json_full.h"
#include "fake_service.h"
#include "knowledge_service/client.h"
#include "platform/http_client.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qf::knowledge_service {

namespace {

platform::HostHttpClient const HTTP; // the program's client
// The address the program's commands use, so the direct calls and the commands go to one place.
knowledge_service::ServiceAddress& program_address() { return app::services().knowledge_address; }

using test::FakeKnowledgeService;

// Environment variables and overrides outlive a fixture object, so they are reset both before and
// after a test; a leftover token would otherwise add an Authorization header to the next test's
// requests.
class KnowledgeClient : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        ::unsetenv("QFD_KNOWLEDGE_SERVICE_TOKEN");
        // Both overrides are dropped, so the URL variable set next is the only source of the
        // address and no token is configured.
        program_address().set_overrides(std::nullopt, std::nullopt);
        ::setenv("QFD_KNOWLEDGE_SERVICE_URL", service.base_url().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("QFD_KNOWLEDGE_SERVICE_URL");
        ::unsetenv("QFD_KNOWLEDGE_SERVICE_TOKEN");
        program_address().set_overrides(std::nullopt, std::nullopt);
    }
    // Posts an empty object, expects the call to fail and returns the error record as compact
    // JSON. The expectation is not fatal, so a request that wrongly succeeds is reported and the
    // caller's text checks still run. Tests that wait for a timeout pass a short one in place of
    // the 8 seconds.
    std::string request_error(std::string const& path, std::chrono::seconds timeout = std::chrono::seconds(8))
    {
        auto result = knowledge_service_request({ HTTP, program_address() }, path, Json::object(), timeout);
        EXPECT_FALSE(result.ok());
        return dump_compact(knowledge_error_to_json(result.error));
    }

    // Being a member, the server exists before SetUp runs, which needs its base URL for the
    // environment variable.
    FakeKnowledgeService service;
};

// The order of precedence is environment, then override, then default. Each step below builds on
// the state left by the one before, so the steps cannot be reordered freely.
TEST_F(KnowledgeClient, AddressAndTokenComeFromEnvironmentThenOverridesThenDefault)
{
    ::setenv("QFD_KNOWLEDGE_SERVICE_URL", ("  " + service.base_url() + "//  ").c_str(), 1);
    // Outer spaces and all trailing slashes are removed, so joining "/vault/status" below gives a
    // path with one leading slash.
    EXPECT_EQ(program_address().base_url(), service.base_url());
    service.reply_json("/vault/status", R"({"ok":true})");
    ASSERT_TRUE(knowledge_service_request(
        { HTTP, program_address() }, "/vault/status", Json::object(), std::chrono::seconds(8))
                    .ok());
    EXPECT_EQ(service.seen().back().path, "/vault/status");

    // A value with nothing left after trimming counts as unset. There are no overrides yet, so the
    // default is the next choice.
    for (char const* ignored : { "   ", "///", "" }) {
        ::setenv("QFD_KNOWLEDGE_SERVICE_URL", ignored, 1);
        EXPECT_EQ(program_address().base_url(), DEFAULT_BASE_URL) << ignored;
    }
    // The variable still holds "" from the last pass of the loop, so the override decides. It is
    // trimmed like the variable, and a blank token override means no token.
    program_address().set_overrides(" http://127.0.0.1:1/ ", "   ");
    EXPECT_EQ(program_address().base_url(), "http://127.0.0.1:1");
    EXPECT_EQ(program_address().token(), std::nullopt);
    ::setenv("QFD_KNOWLEDGE_SERVICE_URL", "\xFF\xFE", 1); // not UTF-8: unset
    EXPECT_EQ(program_address().base_url(), "http://127.0.0.1:1");

    // Each call replaces both overrides: passing no URL here drops the earlier one, and since the
    // variable is still unusable the default address returns.
    program_address().set_overrides(std::nullopt, "\t tok \n");
    EXPECT_EQ(program_address().base_url(), DEFAULT_BASE_URL);
    EXPECT_EQ(program_address().token(), "tok");
    ::setenv("QFD_KNOWLEDGE_SERVICE_TOKEN", " \t ", 1);
    // A blank token variable does not hide the override; a usable one, as in the next step,
    // replaces it.
    EXPECT_EQ(program_address().token(), "tok");
    ::setenv("QFD_KNOWLEDGE_SERVICE_TOKEN", " env-tok ", 1);
    EXPECT_EQ(program_address().token(), "env-tok");
}

// Checks the exact bytes and headers on the wire, first without a token and then with one.
TEST_F(KnowledgeClient, RequestsCarryTheSortedBodyAndTheBearerOnlyWhenThereIsAToken)
{
    service.reply_json("/x", R"({"fine":1})");
    Json body = Json::object();
    body["zeta"] = 1;
    // Keys go in as zeta before alpha and b before a, so the expected body shows sorting at both
    // levels. It is also indented by two spaces and keeps the null.
    body["alpha"] = Json { { "b", true }, { "a", nullptr } };
    auto result = knowledge_service_request({ HTTP, program_address() }, "/x", body, std::chrono::seconds(8));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(dump_compact(*result.value), R"({"fine":1})");
    auto seen = service.seen().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "{\n  \"alpha\": {\n    \"a\": null,\n    \"b\": true\n  },\n  \"zeta\": 1\n}");
    EXPECT_EQ(seen.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(seen.authorization, std::nullopt); // no empty "Bearer "

    // The token is trimmed before it goes into the header; a space left in it would change the
    // credential the service compares.
    program_address().set_overrides(std::nullopt, " s3cret ");
    ASSERT_TRUE(
        knowledge_service_request({ HTTP, program_address() }, "/x", body, std::chrono::seconds(8)).ok());
    EXPECT_EQ(service.seen().back().authorization, "Bearer s3cret");
}

// A JSON error body supplies code and reason only where they are strings. A missing or numeric
// code becomes "http_" plus the status, an empty string code is kept, and a missing or non-string
// reason becomes "". A body that is not JSON gives bad_response whatever the status, even 200.
TEST_F(KnowledgeClient, RepliesMapToErrorRecords)
{
    program_address().set_overrides(std::nullopt, "s3cret");
    struct Case {
        char const* path;
        int status;
        std::string body;
        char const* type;
        std::string expected_prefix;
    };
    // Stops after the base URL, since the path that follows differs between cases.
    std::string decode = "knowledge service JSON decode failed (" + service.base_url();
    for (auto const& c : {
             Case { "/a", 401, R"({"code":"unauthorized","reason":"token missing"})", "application/json",
                 R"({"code":"unauthorized","reason":"token missing","status":401})" },
             Case { "/b", 404, R"({"detail":"x"})", "application/json",
                 R"({"code":"http_404","reason":"","status":404})" },
             Case { "/c", 500, R"({"code":7,"reason":"boom"})", "application/json",
                 R"({"code":"http_500","reason":"boom","status":500})" },
             Case { "/d", 409, R"({"code":"","reason":5})", "application/json",
                 R"({"code":"","reason":"","status":409})" },
             Case { "/e", 502, "<html>bad gateway</html>", "text/html",
                 R"({"code":"bad_response","reason":")" + decode },
             Case { "/f", 200, "", "application/json", R"({"code":"bad_response","reason":")" + decode },
         }) {
        FakeKnowledgeService::Reply reply;
        reply.status = c.status;
        reply.body = c.body;
        reply.type = c.type;
        service.reply(c.path, reply);
        auto text = request_error(c.path);
        // For the first four cases the prefix is the whole record; for the decode failures it ends
        // inside the reason, before the parser's own words.
        EXPECT_EQ(text.substr(0, c.expected_prefix.size()), c.expected_prefix) << c.path << ": " << text;
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
        // The status comes after the reason, out of the prefix's reach, so it is looked up
        // separately: 502 for "/e" and 200 for "/f".
        if (c.expected_prefix.find("bad_response") != std::string::npos) {
            EXPECT_NE(text.find("\"status\":" + std::to_string(c.status)), std::string::npos) << text;
        }
    }
    // An array is a value: the caller reads it.
    service.reply_json("/arr", "[1]");
    EXPECT_EQ(dump_compact(*knowledge_service_request(
                  { HTTP, program_address() }, "/arr", Json::object(), std::chrono::seconds(8))
                                .value),
        "[1]");
}

// The dividing line is whether response headers arrived. Before them a failure is "offline" with
// status 0; after them a short body is "bad_response" with the status that was received.
TEST_F(KnowledgeClient, TransportFailuresAndCutBodies)
{
    // Nothing listens: offline, with the URL.
    ::setenv("QFD_KNOWLEDGE_SERVICE_URL", "http://127.0.0.1:1", 1);
    auto offline = request_error("/vault/status");
    EXPECT_EQ(
        offline.rfind(
            R"({"code":"offline","reason":"knowledge service request failed (http://127.0.0.1:1/vault/status): )",
            0),
        0u)
        << offline;
    EXPECT_NE(offline.find(R"("status":0})"), std::string::npos);

    ::setenv("QFD_KNOWLEDGE_SERVICE_URL", service.base_url().c_str(), 1);
    FakeKnowledgeService::Reply hang;
    hang.mode = FakeKnowledgeService::Mode::HangBeforeHeaders;
    service.reply("/hang", hang);
    // A server that accepts the request but sends no headers within the second is reported like
    // one that refuses the connection.
    EXPECT_EQ(request_error("/hang", std::chrono::seconds(1)).rfind(R"({"code":"offline")", 0), 0u);

    FakeKnowledgeService::Reply stall;
    // 201 differs from both the usual 200 and the 0 of an offline record, so finding it shows that
    // the received status was kept.
    stall.status = 201;
    stall.body = R"({"hits":[1,2,3,4,5,6,7,8]})";
    stall.mode = FakeKnowledgeService::Mode::StallInBody;
    service.reply("/stall", stall);
    auto cut = request_error("/stall", std::chrono::seconds(1));
    EXPECT_EQ(cut.rfind(R"({"code":"bad_response","reason":"knowledge service JSON decode failed)", 0), 0u)
        << cut;
    EXPECT_NE(cut.find(R"("status":201})"), std::string::npos) << cut;

    // Bodies are read up to 10 MiB.
    service.reply_json("/huge", "\"" + std::string(MAX_REPLY_BYTES, 'x') + "\"");
    // With its two quotes this body is MAX_REPLY_BYTES + 2 bytes long, so reading stops before the
    // closing quote and the decode fails.
    auto huge = request_error("/huge");
    EXPECT_EQ(huge.rfind(R"({"code":"bad_response")", 0), 0u) << huge.substr(0, 200);
    // Two fewer characters plus the quotes make exactly MAX_REPLY_BYTES, which shows the limit is
    // inclusive.
    service.reply_json("/fits", "\"" + std::string(MAX_REPLY_BYTES - 2, 'x') + "\"");
    EXPECT_TRUE(knowledge_service_request(
        { HTTP, program_address() }, "/fits", Json::object(), std::chrono::seconds(8))
                    .ok());
}

// The first half runs the status command and compares whole records; the second calls the probe
// directly to choose short time limits.
TEST_F(KnowledgeClient, HealthProbeReportsOnlineFlagsOrTheReason)
{
    std::string url = service.base_url();
    struct Case {
        int status;
        std::string body;
        char const* type;
        std::string expected;
    };
    // A flag is true only for a JSON true, so "yes" and an index that is an array both read as not
    // configured. Even a null body counts as online with status 200. With 503 the body's flags are
    // ignored and the detail names the status.
    for (auto const& c :
        {
            Case { 200, R"({"vault":{"configured":true},"index":{"configured":true,"root":"/srv/kb"},"x":1})",
                "application/json",
                R"({"online":true,"baseUrl":")" + url
                    + R"(","detail":null,"vaultConfigured":true,"indexConfigured":true,"indexRoot":"/srv/kb"})" },
            Case { 200, R"({"vault":{"configured":"yes"},"index":[]})", "application/json",
                R"({"online":true,"baseUrl":")" + url
                    + R"(","detail":null,"vaultConfigured":false,"indexConfigured":false,"indexRoot":null})" },
            Case { 200, "null", "application/json",
                R"({"online":true,"baseUrl":")" + url
                    + R"(","detail":null,"vaultConfigured":false,"indexConfigured":false,"indexRoot":null})" },
            Case { 503, R"({"vault":{"configured":true}})", "application/json",
                R"({"online":false,"baseUrl":")" + url
                    + R"(","detail":"knowledge service /health status 503","vaultConfigured":false,"indexConfigured":false,"indexRoot":null})" },
        }) {
        FakeKnowledgeService::Reply reply { c.status, c.body, c.type, FakeKnowledgeService::Mode::Answer };
        service.reply("/health", reply);
        EXPECT_EQ(test::call_text("knowledge_service_status"), c.expected);
    }
    EXPECT_EQ(service.seen().back().method, "GET");
    EXPECT_EQ(service.seen().back().authorization, std::nullopt);

    // An online result has no detail and gives "", which fails the prefix checks below instead of
    // passing unnoticed.
    auto detail = [](std::chrono::milliseconds limit) {
        return probe_knowledge_service_health({ HTTP, program_address() }, limit).detail.value_or("");
    };
    // The body is decoded before the status is judged: this 503 reports a decode failure, not the
    // status text seen above.
    service.reply("/health", { 503, "<html>", "text/html", FakeKnowledgeService::Mode::Answer });
    EXPECT_EQ(detail(std::chrono::seconds(2)).rfind("knowledge service health decode failed: ", 0), 0u);
    service.reply(
        "/health", { 200, "{}", "application/json", FakeKnowledgeService::Mode::HangBeforeHeaders });
    EXPECT_EQ(detail(std::chrono::milliseconds(500))
                  .rfind("knowledge service health failed (" + url + "/health): ", 0),
        0u);
    // Headers arrive but the body stalls, so this is a decode failure, while the hang before
    // headers above is a failed request.
    service.reply("/health",
        { 200, R"({"vault":{"configured":true}})", "application/json",
            FakeKnowledgeService::Mode::StallInBody });
    EXPECT_EQ(
        detail(std::chrono::milliseconds(500)).rfind("knowledge service health decode failed: ", 0), 0u);
}

// The URL variable is removed first because it would win over the saved address. Saved values are
// trimmed like the overrides and take effect at once in the running program.
TEST_F(KnowledgeClient, SavedSettingsMoveTheServiceAndItsToken)
{
    ::unsetenv("QFD_KNOWLEDGE_SERVICE_URL");
    service.reply_json("/vault/status", R"({"ok":true})");
    auto saved = test::call("settings_set",
        { { "patch",
            { { "power.zoltKnowledgeServiceUrl", " " + service.base_url() + "/" },
                { "power.zoltKnowledgeServiceToken", " abc " } } } });
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(program_address().base_url(), service.base_url());
    EXPECT_EQ(
        test::call_text("knowledge_service_vault_status"), R"({"ok":true,"window":null,"mapExists":null})");
    EXPECT_EQ(service.seen().back().authorization, "Bearer abc");
    // Patching the token to "" clears it alone; the address saved earlier stays.
    ASSERT_TRUE(test::call("settings_set", { { "patch", { { "power.zoltKnowledgeServiceToken", "" } } } }));
    EXPECT_EQ(program_address().token(), std::nullopt);
    EXPECT_EQ(program_address().base_url(), service.base_url());
}

} // namespace

} // namespace qf::knowledge_service
