#include "app/services.h"
#include "command_call.h"
#include "ipc/command_table.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qf::app {

namespace {

// Answers every request as unreachable and counts them.
class CountingHttpClient final : public platform::HttpClient {
public:
    platform::HttpResponse perform(platform::HttpRequest const&) const override
    {
        ++m_requests;
        platform::HttpResponse response;
        response.outcome = platform::HttpOutcome::ConnectFailed;
        response.error = "refused by the test's client";
        return response;
    }
    int requests() const { return m_requests; }

private:
    mutable std::atomic<int> m_requests { 0 };
};

class CompositionRoot : public test::IsolatedTest { };

// Each table speaks HTTP only through the client its services were built with, so a subsystem that fetched
// a client of its own (or kept the first one it saw) shows up as a request on the wrong client.
TEST_F(CompositionRoot, EachTableSpeaksThroughTheClientItWasBuiltWith)
{
    auto first_client = std::make_shared<CountingHttpClient>();
    auto second_client = std::make_shared<CountingHttpClient>();
    Services first(platform::platform_adapter(), first_client);
    Services second(platform::platform_adapter(), second_client);
    auto first_table = build_table(first);
    auto second_table = build_table(second);
    for (auto const* command :
        { "knowledge_service_status", "tool_runtime_gateway_status", "app_update_check" }) {
        auto before_first = first_client->requests();
        auto before_second = second_client->requests();
        (void)test::call_on(first_table, command);
        EXPECT_GT(first_client->requests(), before_first) << command;
        EXPECT_EQ(second_client->requests(), before_second) << command;
        (void)test::call_on(second_table, command);
        EXPECT_GT(second_client->requests(), before_second) << command;
    }
    auto status = test::answer_text(test::call_on(second_table, "knowledge_service_status"));
    EXPECT_NE(status.find("refused by the test's client"), std::string::npos) << status;
}

// The knowledge service's address belongs to the services it was saved through: a second table keeps the
// default address.
TEST_F(CompositionRoot, ASavedKnowledgeServiceAddressMovesOnlyItsOwnTable)
{
    ::unsetenv("QFD_KNOWLEDGE_SERVICE_URL");
    ::unsetenv("QFD_KNOWLEDGE_SERVICE_TOKEN");
    Services first(platform::platform_adapter(), std::make_shared<CountingHttpClient>());
    Services second(platform::platform_adapter(), std::make_shared<CountingHttpClient>());
    auto first_table = build_table(first);
    auto second_table = build_table(second);
    auto saved = test::call_on(first_table, "settings_set",
        { { "patch", { { "power.zoltKnowledgeServiceUrl", "http://127.0.0.1:9/" } } } });
    ASSERT_TRUE(saved) << saved.error().message;
    auto base_url = [](ipc::CommandTable const& table) {
        auto status = test::call_on(table, "knowledge_service_status");
        return status ? (*status)["baseUrl"].get<std::string>() : "ERR: " + status.error().message;
    };
    EXPECT_EQ(base_url(first_table), "http://127.0.0.1:9");
    EXPECT_EQ(base_url(second_table), "http://127.0.0.1:18790");
    EXPECT_EQ(first.knowledge_address.base_url(), "http://127.0.0.1:9");
    EXPECT_EQ(second.knowledge_address.base_url(), "http://127.0.0.1:18790");
}

// The desktop program's Open-with dialog shows for the table whose services it was handed to; another table
// has no window to show it on.
TEST_F(CompositionRoot, TheDesktopsDialogServesOnlyTheTableItWasHandedTo)
{
    Services first(platform::platform_adapter(), std::make_shared<CountingHttpClient>());
    Services second(platform::platform_adapter(), std::make_shared<CountingHttpClient>());
    auto first_table = build_table(first);
    auto second_table = build_table(second);
    std::vector<std::string> shown;
    first.presenters.set(nullptr, [&shown](std::string const& file) -> std::optional<std::string> {
        shown.push_back(file);
        return std::nullopt;
    });
    auto file = root() / "doc.odt";
    test::write_text(file, "x");
    Json args { { "path", file.string() } };
    EXPECT_EQ(test::answer_text(test::call_on(first_table, "open_native_open_with_dialog", args)),
        R"({"success":true,"error":null})");
    EXPECT_EQ(shown, std::vector<std::string> { file.string() });
    EXPECT_EQ(test::answer_text(test::call_on(second_table, "open_native_open_with_dialog", args)),
        R"({"success":false,"error":"Failed to open Open With dialog: no window to show it on"})");
    EXPECT_EQ(shown.size(), 1u);
}

} // namespace

} // namespace qf::app
