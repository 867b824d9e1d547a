// The streaming reader of rclone's lsjson output against the value-tree reading it replaced (kept here as
// the reference), the listing's JSON text against the value tree's compact form, and the connect that
// answers the health check of a loopback gateway that is not running.

#include "common/json_full.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "fakes.h"
#include "providers/lsjson.h"
#include "providers/port_probe.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qf::providers {

namespace {

using namespace std::chrono_literals;

// How rows were read before: the whole output parsed into a value tree, then walked.
Result<std::vector<ProviderEntry>> tree_entries(std::string const& output, ProviderUri const& parent)
{
    Json parsed;
    try {
        parsed = Json::parse(output);
    } catch (std::exception const& e) {
        return Error { std::string("Invalid rclone lsjson: ") + e.what() };
    }
    if (!parsed.is_array())
        return Error { "rclone lsjson did not return an array" };
    std::vector<ProviderEntry> entries;
    for (auto const& item : parsed) {
        if (!item.is_object())
            continue;
        auto name = item.find("Name");
        if (name == item.end() || !name->is_string() || name->get_ref<std::string const&>().empty())
            continue;
        auto const& text = name->get_ref<std::string const&>();
        bool is_dir = false;
        if (auto d = item.find("IsDir"); d != item.end() && d->is_boolean())
            is_dir = d->get<bool>();
        std::uint64_t size = 0;
        if (auto s = item.find("Size"); s != item.end() && s->is_number_unsigned())
            size = s->get<std::uint64_t>();
        ProviderEntry entry;
        entry.name = text;
        entry.uri = format_provider_uri(rclone_child_uri(parent, text));
        entry.is_dir = is_dir;
        entry.is_file = !is_dir;
        entry.size = is_dir ? 0 : size;
        entry.extra["virtual"] = true;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string rows_text(Result<std::vector<ProviderEntry>> const& rows)
{
    if (!rows)
        return "error: " + rows.error().message;
    ProviderListing listing;
    listing.entries = *rows;
    return dump_compact(provider_listing_json(listing));
}

std::string text_of(ProviderListing const& listing)
{
    auto bytes = provider_listing_text(listing);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(LsjsonReader, ReadsWhatTheTreeReadAndFailsWithItsMessages)
{
    std::string const cases[] = {
        // Well-formed, with the odd rows rclone or a broken remote may give.
        R"([])",
        R"([{"Path":"a b.txt","Name":"a b.txt","Size":12,"MimeType":"text/plain","ModTime":"2024-01-02T03:04:05Z","IsDir":false}])",
        R"([{"Name":"日本 語.txt","Size":4},{"Name":"d\"q\\b","IsDir":true,"Size":-1},{"Name":"\u00e9\ud83d\ude00\u0001\t"}])",
        R"([{"Name":"\ufffd bad byte","Size":18446744073709551615},{"Name":"big","Size":18446744073709551616}])",
        R"([{"Size":1},{"Name":""},{"Name":3},"x",5,null,[{"Name":"in an array"}],{"Name":"neg","Size":-1}])",
        R"([{"Name":"frac","Size":1.5},{"Name":"exp","Size":1e3},{"Name":"zero","Size":0},{"Name":"mz","Size":-0}])",
        R"([{"Name":"twice","Name":"second"},{"Name":"gone","Name":7},{"Name":7,"Name":"back"}])",
        R"([{"Name":"f","IsDir":true,"IsDir":"yes","Size":3},{"Name":"g","Size":3,"Size":"x"}])",
        R"([{"Hashes":{"Name":"nested","IsDir":true},"Name":"outer","Metadata":[{"Size":9}],"Size":2}])",
        R"([{"Name":{"Name":"x"}},{"Name":["x"]},{"IsDir":{"a":1},"Name":"h"}])",
        " \n[ {\"Name\" : \"spaced\" } ]\n\n",
        // As rclone writes it: a row a line, &, < and > escaped, other names as they are.
        "[\n{\"Path\":\"a\\u0026b\\u003cc\\u003e.txt\",\"Name\":\"a\\u0026b\\u003cc\\u003e.txt\",\"Size\":0,"
        "\"MimeType\":\"text/plain; "
        "charset=utf-8\",\"ModTime\":\"2026-12-18T03:15:35.218468453Z\",\"IsDir\":false},\n"
        "{\"Path\":\"sub\",\"Name\":\"sub\",\"Size\":-1,\"MimeType\":\"inode/directory\","
        "\"ModTime\":\"2026-12-18T02:55:09.323961881Z\",\"IsDir\":true,\"Hashes\":{\"md5\":\"0a\"}}\n]\n",
        // Member names written with escapes name the same members; a slash escaped; tabs and returns.
        R"([{"N\u0061me":"esc","IsD\u0069r":true},{"Name":"s\/l","Siz\u0065":7}])",
        "[\t{\"Name\"\r:\t\"ws\",\r\n\"Size\" : 5 }\t]",
        // Numbers the pass leaves to the library: a long integer part, a lone sign, a negative exponent.
        "[{\"Name\":\"long\",\"Size\":" + std::string(310, '9') + "}]",
        R"([{"Name":"sign","Size":-}])",
        R"([{"Name":"e","Size":2E-2},{"Name":"neg frac","Size":-0.5}])",
        // A byte order mark before the array.
        "\xef\xbb\xbf[{\"Name\":\"bom\"}]",
        // Not arrays.
        R"({})",
        R"({"Name":"a"})",
        R"("x")",
        "3",
        "null",
        // Not JSON.
        "",
        " ",
        "[",
        "[{]",
        "[{\"Name\":\"a\"},]",
        "[] []",
        "{} x",
        "[\"\\ud800\"]",
        "[\"a\x01\"]",
        "[\"\xff\"]",
        "[{\"Name\":\"a\"}",
        "[01]",
        "[tru]",
        "// note\n[]",
    };
    for (auto const& location :
        { "zolt://rclone/gdrive", "zolt://rclone/gdrive/sub/", "zolt://rclone/g?x=1" }) {
        auto parent = parse_provider_uri(location).value();
        for (auto const& output : cases) {
            SCOPED_TRACE(location + std::string(" ") + output);
            auto expected = rows_text(tree_entries(output, parent));
            EXPECT_EQ(rows_text(read_lsjson_entries(output, parent)), expected);
            // The same read while it arrives, in pieces of one byte, of a few bytes and whole (the run's
            // output made valid UTF-8, as the runner hands it on).
            auto streamed = rows_text(tree_entries(to_valid_utf8(output), parent));
            for (size_t piece : { size_t { 1 }, size_t { 7 }, output.size() + 1 }) {
                LsjsonStream stream(parent, 1 << 20);
                for (size_t at = 0; at < output.size(); at += piece)
                    stream.add(std::string_view(output).substr(at, piece));
                EXPECT_EQ(rows_text(stream.finish()), streamed) << "pieces of " << piece;
            }
        }
    }
    // The two messages the listing carries, with the reader's own description after the first.
    auto parent = parse_provider_uri("zolt://rclone/gdrive").value();
    EXPECT_EQ(read_lsjson_entries("{}", parent).error().message, "rclone lsjson did not return an array");
    EXPECT_EQ(
        read_lsjson_entries("", parent).error().message.rfind("Invalid rclone lsjson: [json.exception", 0),
        0u);
}

// What the runner handed on before the rows were read as they came: the whole output, cut at the capture
// limit and made valid UTF-8, read at once.
TEST(LsjsonReader, RowsReadAsTheyArriveAreTheRowsOfTheWholeOutput)
{
    auto parent = parse_provider_uri("zolt://rclone/gdrive").value();
    std::string rows;
    for (int i = 0; i < 300; ++i)
        rows += (i ? ",\n" : "[\n") + std::string(R"({"Path":"f)") + std::to_string(i) + R"(","Name":"f)"
            + std::to_string(i) + R"(","Size":)" + std::to_string(i) + R"(,"IsDir":false})";
    rows += "\n]\n";
    std::string const outputs[] = {
        rows,
        // A name with a byte that is no UTF-8: rclone's stand-in for it (U+FFFD) once made valid.
        "[\n{\"Name\":\"bad\xff\"},\n{\"Name\":\"good\"}\n]\n",
        // An element over several lines, as a pretty-printing stand-in would write it.
        "[\n  {\n    \"Name\": \"a\",\n    \"Size\": 3\n  },\n  {\"Name\":\"b\"}\n]\n",
        // A row broken off, and the text after a fault.
        "[\n{\"Name\":\"a\"},\n{\"Name\":\"b",
        "[\n{\"Name\":\"a\"},\n{\"Name\" \"b\"},\n{\"Name\":\"c\"}\n]\n",
    };
    for (auto const& output : outputs) {
        for (size_t cap : { size_t { 1 } << 20, output.size() / 2 }) {
            SCOPED_TRACE(output.substr(0, 60) + " cap " + std::to_string(cap));
            auto whole = to_valid_utf8(output.substr(0, cap));
            for (size_t piece : { size_t { 1 }, size_t { 5 }, size_t { 64 }, output.size() }) {
                LsjsonStream stream(parent, cap);
                for (size_t at = 0; at < output.size(); at += piece)
                    stream.add(std::string_view(output).substr(at, piece));
                EXPECT_EQ(rows_text(stream.finish()), rows_text(read_lsjson_entries(whole, parent)))
                    << "pieces of " << piece;
            }
        }
    }
    LsjsonStream stream(parent, 1 << 20);
    stream.add(rows);
    EXPECT_EQ(stream.finish().value().size(), 300u);
}

TEST(LsjsonReader, RowLocationsFollowTheParent)
{
    auto rows = read_lsjson_entries(
        R"([{"Name":"a b"},{"Name":"é"}])", parse_provider_uri("zolt://rclone/gdrive/x//?q=1").value())
                    .value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].uri, "zolt://rclone/gdrive/x/a b");
    EXPECT_EQ(rows[1].uri, "zolt://rclone/gdrive/x/é");
    EXPECT_EQ(read_lsjson_entries(R"([{"Name":"r"}])", parse_provider_uri("zolt://rclone/gd").value())
                  .value()[0]
                  .uri,
        "zolt://rclone/gd/r");
}

TEST(ListingText, IsTheCompactFormOfTheListingValue)
{
    ProviderListing rclone;
    rclone.uri = "zolt://rclone/gdrive?x=1";
    rclone.backend = "rclone";
    for (auto name : { "plain.txt", "a b \"c\" \\d", "日本.txt", "tab\tnew\nline\x01", "bad \xff\xfe byte",
             "cut \xe6\x97", "\xef\xbf\xbd" }) {
        ProviderEntry entry;
        entry.name = name;
        entry.uri = "zolt://rclone/gdrive/" + std::string(name);
        entry.is_file = true;
        entry.size = 18446744073709551615ULL;
        entry.extra["virtual"] = true;
        rclone.entries.push_back(entry);
    }

    ProviderListing gateway;
    gateway.uri = "zolt://webdav";
    gateway.backend = "webdav";
    gateway.error = "网关 \"down\"";
    gateway.required_query
        = std::vector<QueryParam> { { "user", "用户", true }, { "token", std::nullopt, false } };
    ProviderEntry odd;
    odd.name = "odd";
    odd.uri = "zolt://webdav/odd";
    odd.is_dir = true;
    odd.modified_time = 1700000000123;
    odd.local_path = "/srv/odd";
    odd.extra = Json::parse(R"({"f":1.5,"neg":-3,"e":1e300,"tiny":5e-324,"nested":{"a":[1,-2,0.1,null,
        true,"s"],"o":{}},"empty":[],"n":null,"key \"q\"":"v"})");
    odd.extra["bad \xff"] = "x\xc3";
    odd.required_query = std::vector<QueryParam> {};
    gateway.entries.push_back(odd);
    ProviderEntry not_object;
    not_object.name = "no extra";
    not_object.extra = Json::array({ 1 });
    gateway.entries.push_back(not_object);

    ProviderListing empty;
    empty.error = "";
    for (auto const* listing : { &rclone, &gateway, &empty })
        EXPECT_EQ(text_of(*listing), dump_compact(provider_listing_json(*listing)));
}

TEST(LoopbackProbe, ReadsOnlyPlainLoopbackAddresses)
{
    struct Case {
        char const* url;
        char const* host; // nullptr: left to the HTTP client
        int port;
    } const cases[] = {
        { "http://127.0.0.1:18787/health", "127.0.0.1", 18787 },
        { "HTTP://LocalHost/health", "localhost", 80 },
        { "https://127.1.2.3/x?y", "127.1.2.3", 443 },
        { "http://[::1]:9/health", "::1", 9 },
        { "http://127.0.0.1:1", "127.0.0.1", 1 },
        { "http://10.0.0.1:18787/health", nullptr, 0 },
        { "http://example.com/health", nullptr, 0 },
        { "http://user@127.0.0.1:1/health", nullptr, 0 },
        { "http://127.0.0.1:/health", nullptr, 0 },
        { "http://127.0.0.1:0/health", nullptr, 0 },
        { "http://127.0.0.1:65536/health", nullptr, 0 },
        { "http://127.0.0.1:018787/health", nullptr, 0 },
        { "http://127.010.0.1:1/health", nullptr, 0 },
        { "http://127.1:1/health", nullptr, 0 },
        { "http://%31%32%37.0.0.1:1/", nullptr, 0 },
        { "http://[::2]:1/", nullptr, 0 },
        { "http://[::1]x/", nullptr, 0 },
        { "ftp://127.0.0.1:1/", nullptr, 0 },
        { "http://localhost.:1/", nullptr, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto address = plain_loopback_address(c.url);
        if (!c.host) {
            EXPECT_FALSE(address);
            continue;
        }
        ASSERT_TRUE(address);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

class LoopbackProbeTest : public qf::test::IsolatedTest {
protected:
    // A loopback port bound but not listening (so refused for as long as the socket lives), or listening.
    int socket_on_port(bool listening)
    {
        m_socket = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (listening) {
            EXPECT_EQ(::listen(m_socket.get(), 4), 0);
        }
        socklen_t size = sizeof address;
        EXPECT_EQ(::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
        return ntohs(address.sin_port);
    }
    // A service whose gateway is at that port, with the connect first, and a fake client that would answer.
    static std::unique_ptr<ProviderService> service_with_probe(test::Harness& h, int port)
    {
        ServiceOptions options;
        options.http = h.http;
        options.env = [port](std::string const& name) -> std::optional<std::string> {
            if (name == "ZOLT_GATEWAY_URL")
                return "http://127.0.0.1:" + std::to_string(port);
            return std::nullopt;
        };
        options.connect_before_health = true;
        h.http->json("/health", R"({"ok":true})");
        return std::make_unique<ProviderService>(options);
    }
    UniqueFd m_socket;
};

TEST_F(LoopbackProbeTest, ARefusedPortAnswersTheHealthCheckWithoutHttp)
{
    int port = socket_on_port(false);
    auto refused = loopback_refusal({ "127.0.0.1", static_cast<std::uint16_t>(port) }, 2s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": ", 0), 0u);

    test::Harness h;
    auto service = service_with_probe(h, port);
    auto health = service->file_gateway_health();
    EXPECT_FALSE(health.online);
    EXPECT_EQ(health.detail,
        "zolt-file gateway request failed (http://127.0.0.1:" + std::to_string(port)
            + "/health): " + *refused);
    EXPECT_EQ(h.http->count("/health"), 0);
}

TEST_F(LoopbackProbeTest, AListeningPortGoesOnToTheHealthRequest)
{
    int port = socket_on_port(true);
    EXPECT_FALSE(loopback_refusal({ "127.0.0.1", static_cast<std::uint16_t>(port) }, 2s));
    EXPECT_FALSE(loopback_refusal({ "localhost", static_cast<std::uint16_t>(port) }, 2s));

    test::Harness h;
    auto service = service_with_probe(h, port);
    EXPECT_TRUE(service->file_gateway_health().online);
    EXPECT_EQ(h.http->count("/health"), 1);
}

} // namespace qf::providers
