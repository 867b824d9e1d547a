// The provider operations on fakes: the decision order (refusals, gateway, fallback), the three caches
// with their lifetimes on a clock moved by hand, the gateway replies and the sound-behaviour guards.

#include "fakes.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace qf::providers {

namespace {

using namespace std::chrono_literals;
using test::Harness;

// A single configured remote, in the form the listremotes command prints.
std::string const LSREMOTES_ONE = "gdrive:\n";

// Runs the real service against the harness's fakes: h holds the runner, HTTP client, clock,
// environment and settings that a test adjusts, and s() is the service under test. The gateway
// counts as down until a test calls gateway_up or cans a health reply.
class ProviderServiceTest : public qf::test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        // The registry's rclone backend asks for its remotes when it describes itself, so each
        // test starts with a working one and replaces this reply when it needs another.
        h.runner->canned["listremotes"] = { LSREMOTES_ONE, "", 0 };
    }
    ProviderService& s() { return *h.service; }
    Harness h;
};

} // namespace

// The environment changes between calls on the same service, so the address has to be worked out
// on each call rather than once at construction.
TEST_F(ProviderServiceTest, BaseUrlComesFromTheEnvironmentThenTheOverrideThenTheDefault)
{
    EXPECT_EQ(s().file_gateway_base_url(), "http://127.0.0.1:18787");
    (*h.env)["VITE_ZOLT_GATEWAY_URL"] = "http://vite:1";
    // The second variable counts here because the first is not set at all.
    EXPECT_EQ(s().file_gateway_base_url(), "http://vite:1");
    (*h.env)["ZOLT_GATEWAY_URL"] = " http://127.0.0.1:18787///";
    // Surrounding blanks and all closing slashes are removed, so paths such as "/health" can be
    // appended directly.
    EXPECT_EQ(s().file_gateway_base_url(), "http://127.0.0.1:18787");
    // A blank first variable is not passed over to the second one.
    (*h.env)["ZOLT_GATEWAY_URL"] = " / ";
    // " / " is empty once cleaned, and the result is the default although the second variable
    // still holds an address.
    EXPECT_EQ(s().file_gateway_base_url(), "http://127.0.0.1:18787");
    // The override is cleaned in the same way and wins over the environment.
    s().set_file_gateway_url_override("  http://override:9/ ");
    EXPECT_EQ(s().file_gateway_base_url(), "http://override:9");
    // A blank override counts as none, which brings the previous rule back.
    s().set_file_gateway_url_override("   ");
    EXPECT_EQ(s().file_gateway_base_url(), "http://127.0.0.1:18787");
}

// Checks the lifetime to the millisecond, then which replies count as online. The cache is emptied
// before each new reply, since otherwise the earlier verdict would be returned.
TEST_F(ProviderServiceTest, HealthIsCachedForFiveSecondsAndJudgedStrictly)
{
    h.http->json("/health", R"({"ok":true,"version":"1"})");
    EXPECT_TRUE(s().file_gateway_health().online);
    EXPECT_EQ(h.http->last_timeout(), 2s);
    // One millisecond short of five seconds, so the stored verdict still holds.
    h.clock->advance(4999ms);
    (*h.env)["ZOLT_GATEWAY_URL"] = "http://other:1";
    auto cached = s().file_gateway_health();
    EXPECT_EQ(h.http->count("/health"), 1);
    EXPECT_EQ(cached.base_url, "http://other:1"); // resolved afresh, also from the cache
    // The age is now exactly 5000 ms, and an entry of that age is already expired.
    h.clock->advance(1ms);
    (void)s().file_gateway_health();
    EXPECT_EQ(h.http->count("/health"), 2);
    s().invalidate_gateway_health_cache();
    (void)s().file_gateway_health();
    EXPECT_EQ(h.http->count("/health"), 3);

    // Only a JSON true under "ok" is accepted: the string "true", the number 1, another key and an
    // array all mean offline. The detail repeats the body, so the user sees what the address
    // answered.
    for (auto body : { R"({"ok":"true"})", R"({"status":"up"})", "[true]", R"({"ok":1})" }) {
        s().invalidate_gateway_health_cache();
        h.http->json("/health", body);
        auto health = s().file_gateway_health();
        EXPECT_FALSE(health.online) << body;
        EXPECT_EQ(health.detail, "zolt-file gateway /health unexpected payload: " + std::string(body));
    }
    s().invalidate_gateway_health_cache();
    // The body alone would pass, so this shows that the status is judged first.
    h.http->reply("/health", { 503, R"({"ok":true})", std::nullopt });
    EXPECT_EQ(s().file_gateway_health().detail,
        "zolt-file gateway request failed (http://other:1/health): HTTP status 503");
    s().invalidate_gateway_health_cache();
    h.http->json("/health", "not json");
    // Only the fixed start is compared, as the parser's own message follows it.
    EXPECT_NE(s().file_gateway_health().detail->find(
                  "zolt-file gateway JSON decode failed (http://other:1/health): "),
        std::string::npos);
}

TEST_F(ProviderServiceTest, OnlyHttpGatewayAddressesAreSpoken)
{
    for (auto address : { "file:///etc", "ftp://host", "gopher://x:70", "/tmp/socket" }) {
        s().invalidate_gateway_health_cache();
        (*h.env)["ZOLT_GATEWAY_URL"] = address;
        // The fake is ready to answer, so being offline can only come from the refused address.
        h.gateway_up();
        auto health = s().file_gateway_health();
        EXPECT_FALSE(health.online) << address;
        EXPECT_NE(health.detail->find("only http and https addresses are allowed"), std::string::npos);
    }
    // The refusal comes before any request is made, not from a failed one.
    EXPECT_TRUE(h.http->requests().empty());
}

TEST_F(ProviderServiceTest, SearchAndLocalAreRefusedWithoutAskingAnyone)
{
    // With the gateway answering, a request that slipped through would be recorded and found by
    // the check near the end.
    h.gateway_up();
    auto search = s().provider_list("ZOLT://Search/x?q=1 ").value();
    // The search refusal returns the address exactly as typed, with its capitals and closing
    // blank, although the backend is recognized regardless of case.
    EXPECT_EQ(search.uri, "ZOLT://Search/x?q=1 ");
    EXPECT_EQ(search.backend, "search");
    EXPECT_EQ(search.error, "PROVIDER_SEARCH_BLOCKED");
    auto local = s().provider_list("zolt://local/C:/x").value();
    EXPECT_EQ(local.uri, "zolt://local/C:/x");
    EXPECT_EQ(local.error, LOCAL_REFUSED);
    // Stat applies the same refusals as list, again without regard to case.
    EXPECT_EQ(s().provider_stat("zolt://SEARCH/x").value().error, "PROVIDER_SEARCH_BLOCKED");
    EXPECT_EQ(s().provider_stat("zolt://local/x").value().error, LOCAL_REFUSED);
    auto resolved = s().provider_resolve(" zolt://search/x ").value();
    EXPECT_EQ(resolved.uri, " zolt://search/x ");
    // Unlike search, local is answered with the normalized address, so "Local" comes back in lower
    // case.
    EXPECT_EQ(s().provider_resolve("zolt://Local/x").value().uri, "zolt://local/x");
    EXPECT_TRUE(h.http->requests().empty());
    // Text that is no provider address fails the call itself, whereas a refused backend gives a
    // normal result with its error field set.
    EXPECT_EQ(s().provider_list("C:\\data").error().message, NOT_A_PROVIDER_URI);
}

// Follows one gateway reply through decoding, filtering and conversion back to JSON. Rows may be
// objects or positional arrays, and both kinds end up in the same entry type.
TEST_F(ProviderServiceTest, GatewayRowsAreFilteredAndTimesConverted)
{
    h.gateway_up();
    // Five rows arrive. The first three lead to local, search and localdisk and are dropped by
    // their address, since "Docs" is an innocent name. "Notes" stays although its address has no
    // scheme.
    h.http->json("/api/list", R"({"uri":"zolt://webdav","backend":"webdav","entries":[
        {"name":"Local","uri":"zolt://local","is_dir":true,"is_file":false},
        {"name":"Docs","uri":"ZOLT://Search/","is_dir":true,"is_file":false},
        {"name":"Disk","uri":"zolt://localdisk/","is_dir":true,"is_file":false},
        {"name":"Notes","uri":"notes.txt","is_dir":false,"is_file":true,"size":12,"modified_time":12.3456,
         "required_query":[{"key":"user","label":null}]},
        ["Web","zolt://webdav/a",false,true,0,1e300,null,{"k":[1]}]],
        "requiredQuery":[{"key":"token","label":"Token","required":false}]})");
    auto listing = s().list_provider_uri("zolt://webdav").value();
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].name, "Notes");
    // The gateway sends seconds and the entry holds milliseconds: 12.3456 s is 12345.6 ms, rounded
    // to 12346.
    EXPECT_EQ(listing.entries[0].modified_time, 12346u);
    // 1e300 does not fit and is held at the largest 64-bit unsigned value, since converting an
    // out-of-range floating-point number to an integer is undefined in C++.
    EXPECT_EQ(listing.entries[1].modified_time, 18446744073709551615u);
    auto json = provider_listing_json(listing);
    // A null label is left out, and a missing "required" counts as true.
    EXPECT_EQ(dump_compact(json["entries"][0]["requiredQuery"]), R"([{"key":"user","required":true}])");
    // The listing's own field arrived in the other spelling, requiredQuery, and is accepted as
    // well.
    EXPECT_EQ(dump_compact(json["requiredQuery"]), R"([{"key":"token","label":"Token","required":false}])");
    // The array's places are name, address, folder flag, file flag, size, time, local path and
    // extra, in that order.
    EXPECT_EQ(dump_compact(json["entries"][1]),
        R"({"name":"Web","uri":"zolt://webdav/a","isDir":false,"isFile":true,"size":0,"modifiedTime":18446744073709551615,"localPath":null,"extra":{"k":[1]}})");
    // The address is one query value, so its colon and slashes are escaped.
    EXPECT_NE(h.http->requests().back().find("/api/list?uri=zolt%3A%2F%2Fwebdav"), std::string::npos);
    EXPECT_EQ(h.http->last_timeout(), 15s);
}

// One malformed part makes the whole gateway listing invalid. What happens next depends on the
// backend: rclone is registered and can answer by itself, webdav is not, so its caller gets the
// decoding error.
TEST_F(ProviderServiceTest, AnInvalidGatewayListingFallsBackOnlyForRegisteredBackends)
{
    h.gateway_up();
    h.runner->canned["lsjson"] = { R"([{"Name":"a.txt","Size":3}])", "", 0 };
    // The fields a row needs, in valid form, so that a body built from it is refused for what is
    // added.
    std::string const row = R"("name":"x","uri":"zolt://x/y","is_dir":false,"is_file":true)";
    // Among the refused forms, 12.0 is no integer although its value is whole, null does not stand
    // for a missing extra or entries, and isDir is not taken for is_dir.
    for (std::string const& body : std::vector<std::string> {
             "{\"uri\":\"u\",\"backend\":\"b\",\"entries\":[{" + row + ",\"size\":12.0}]}",
             "{\"uri\":\"u\",\"backend\":\"b\",\"entries\":[{\"name\":\"x\",\"uri\":\"y\",\"is_dir\":true}]}",
             "{\"uri\":\"u\",\"backend\":\"b\",\"entries\":[{" + row + ",\"extra\":null}]}",
             "{\"uri\":\"u\",\"backend\":\"b\",\"entries\":null}",
             "{\"uri\":\"u\",\"backend\":\"b\",\"required_query\":[],\"requiredQuery\":[]}",
             "{\"uri\":\"u\",\"backend\":\"b\",\"entries\":[{\"name\":\"x\",\"uri\":\"y\",\"isDir\":true,"
             "\"is_file\":true}]}" }) {
        SCOPED_TRACE(body);
        h.http->json("/api/list", body);
        auto other = s().list_provider_uri("zolt://webdav/x");
        ASSERT_FALSE(other);
        EXPECT_EQ(other.error().message.rfind("unexpected /api/list payload: ", 0), 0u);
        // The same bad reply is received here, but the runner's canned row is returned in its
        // place.
        auto rclone = s().list_provider_uri("zolt://rclone/gdrive");
        ASSERT_TRUE(rclone);
        EXPECT_EQ(rclone->entries.at(0).name, "a.txt");
    }
    // Six bodies with two listings each ran on a single health check.
    EXPECT_EQ(h.http->count("/health"), 1); // a decoding failure keeps the health
}

// A request that fails in transport casts doubt on the gateway, so the stored health is dropped
// and the next operation checks again. A reply that merely decodes badly does not do this.
TEST_F(ProviderServiceTest, AFailedGatewayRequestForgetsTheHealth)
{
    h.gateway_up();
    h.http->fail("/api/list", "Operation timed out after 15000 milliseconds");
    h.runner->canned["lsjson"] = { "[]", "", 0 };
    // The first health check passes, the listing times out, and rclone answers through the runner.
    EXPECT_TRUE(s().list_provider_uri("zolt://rclone/gdrive"));
    // The health was forgotten, so a second check is made; it passes as well and the request fails
    // again, this time with no registered backend to turn to.
    auto other = s().list_provider_uri("zolt://webdav/x");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message,
        "zolt-file gateway request failed (http://127.0.0.1:18787/api/list?uri=zolt%3A%2F%2Fwebdav%2Fx): "
        "Operation timed out after 15000 milliseconds");
    EXPECT_EQ(h.http->count("/health"), 2);
}

TEST_F(ProviderServiceTest, TheRegistryAnswersWhileTheGatewayIsDown)
{
    auto root = s().provider_list("zolt://root").value();
    ASSERT_EQ(root.entries.size(), 1u); // browser and search are left out
    auto const& row = root.entries[0];
    EXPECT_EQ(row.name, "rclone");
    EXPECT_EQ(row.uri, "zolt://rclone");
    // The detail comes from the backend's own look at its remotes, which is the single one canned
    // in SetUp.
    EXPECT_EQ(dump_compact(row.extra), R"({"healthy":true,"detail":"已配置 1 个 remote"})");
    EXPECT_EQ(s().provider_list("zolt://xyz/a").error().message, "Unknown provider backend: xyz");
    // The backend name is put in lower case before it is looked up and reported.
    EXPECT_EQ(s().provider_stat("zolt://XYZ").error().message, "Unknown provider backend: xyz");
    auto browser = s().provider_list("zolt://browser/x?b=2&a=1").value();
    // Query parameters are sorted by key when the address is normalized, so the same set in
    // another order gives the same text.
    EXPECT_EQ(browser.uri, "zolt://browser/x?a=1&b=2");
    EXPECT_EQ(browser.error, GATEWAY_HINT);

    // An address with nothing after the scheme means the root, which is described without asking a
    // backend.
    auto stat_root = stat_result_json(s().provider_stat("zolt://").value());
    EXPECT_EQ(dump_compact(stat_root),
        R"({"entry":{"name":"root","uri":"zolt://root","isDir":true,"isFile":false,"size":0,"modifiedTime":0,"localPath":null,"extra":{}},"error":null})");
    EXPECT_EQ(s().provider_resolve("zolt://root").value().error, "root URI has no local path");
    // With the gateway down, the call fails with a message saying that this download needs it.
    EXPECT_EQ(s().provider_download("zolt://webdav/a").error().message, DOWNLOAD_NEEDS_GATEWAY);
}

// Each step changes the canned reply before asking again, so the name that comes back tells
// whether the cache or the backend answered.
TEST_F(ProviderServiceTest, DepthOneListingsAreCachedForTheirLifetime)
{
    // The key is the backend in lower case; the closing slash and the query are left out.
    EXPECT_EQ(listing_cache_key(parse_provider_uri("zolt://Rclone/?x=1").value()), "zolt://rclone");
    // A location below the backend has no key and is therefore not cached.
    EXPECT_EQ(listing_cache_key(parse_provider_uri("zolt://rclone/a").value()), std::nullopt);

    h.runner->canned["listremotes"] = { "gdrive:\n", "", 0 };
    (void)s().provider_list("zolt://rclone").value();
    // Taken as a baseline, because what matters is that the count does not grow, not how many runs
    // the first listing needed.
    auto const runs = h.runner->calls.size();
    h.clock->advance(599s);
    h.runner->canned["listremotes"] = { "other:\n", "", 0 };
    // The query is not part of the key, so this finds the entry stored without one, one second
    // before it expires.
    EXPECT_EQ(s().provider_list("zolt://rclone?x=1").value().entries.at(0).name, "gdrive");
    EXPECT_EQ(h.runner->calls.size(), runs);
    // At exactly 600 seconds the entry is too old, and the new output is read.
    h.clock->advance(1s);
    EXPECT_EQ(s().provider_list("zolt://rclone").value().entries.at(0).name, "other");

    // A listing with an error lives 30 s.
    EXPECT_EQ(s().provider_cache_invalidate("zolt://rclone").value(), 1u);
    h.runner->canned["listremotes"] = { "", "boom", 1 };
    EXPECT_EQ(s().provider_list("zolt://rclone").value().error, "boom");
    h.runner->canned["listremotes"] = { "back:\n", "", 0 };
    // The backend works again, but the stored error is still served at 29 seconds. The short
    // lifetime spares a broken backend repeated calls without hiding its recovery for long.
    h.clock->advance(29s);
    EXPECT_EQ(s().provider_list("zolt://rclone").value().error, "boom");
    h.clock->advance(1s);
    EXPECT_EQ(s().provider_list("zolt://rclone").value().entries.at(0).name, "back");

    // Deeper locations and failures are never stored.
    h.runner->canned["lsjson"] = { "[]", "", 0 };
    (void)s().provider_list("zolt://rclone/gdrive/docs");
    (void)s().provider_list("zolt://xyz");
    EXPECT_EQ(s().listing_cache_size(), 1u);
}

TEST_F(ProviderServiceTest, InvalidateDropsOneListingOrEveryCache)
{
    h.gateway_up();
    // The same reply serves every address. Three entries are still stored, because the key comes
    // from the address asked for and not from the one in the reply.
    h.http->json("/api/list", R"({"uri":"zolt://root","backend":"root","entries":[]})");
    h.http->json("/api/backends", R"({"backends":[]})");
    for (auto uri : { "zolt://root", "zolt://a", "zolt://b" })
        (void)s().provider_list(uri).value();
    (void)s().fetch_gateway_backends().value();
    // Invalidation builds its key as storing does, so the capital and the slash do not matter.
    EXPECT_EQ(s().provider_cache_invalidate("zolt://A/").value(), 1u);
    EXPECT_EQ(s().provider_cache_invalidate("zolt://a").value(), 0u);
    // A deeper address could never match an entry, so it is reported as an error instead of a
    // silent 0.
    EXPECT_EQ(s().provider_cache_invalidate("zolt://rclone/gdrive").error().message,
        "Not a depth-1 URI (nothing to invalidate): zolt://rclone/gdrive");
    EXPECT_EQ(s().provider_cache_invalidate("C:\\x").error().message, NOT_A_PROVIDER_URI);
    // Blank text means everything. The number counts listings only, here root and b, although the
    // health and the catalogue are emptied too.
    EXPECT_EQ(s().provider_cache_invalidate(std::string("  ")).value(), 2u);
    EXPECT_EQ(s().listing_cache_size(), 0u);
    (void)s().file_gateway_health();
    (void)s().fetch_gateway_backends().value();
    // Second requests for both prove that those two caches were really emptied.
    EXPECT_EQ(h.http->count("/api/backends"), 2);
    EXPECT_EQ(h.http->count("/health"), 2);
}

// For stat and resolve, a well-formed gateway reply is final even when it reports an error. Only
// an unusable reply passes the question on to a registered backend.
TEST_F(ProviderServiceTest, StatAndResolveFollowTheGatewayThenTheRegistry)
{
    h.gateway_up();
    h.http->json("/api/stat", R"({"entry":null,"error":"gone"})");
    auto gone = s().provider_stat("zolt://rclone/gdrive/x").value();
    EXPECT_FALSE(gone.entry);
    EXPECT_EQ(gone.error, "gone");
    // "gone" was taken as the answer, so rclone was not asked for a second opinion.
    EXPECT_TRUE(h.runner->calls.empty());
    // An empty array is a valid positional form whose missing fields are simply unset, while the
    // bare string further down is refused.
    h.http->json("/api/stat", "[]");
    EXPECT_FALSE(s().provider_stat("zolt://webdav/x").value().entry);
    h.http->json(
        "/api/stat", R"({"entry":{"name":"x","modified_time":1.5,"uri":"u","is_dir":false,"is_file":true}})");
    // Seconds become milliseconds here as in a listing: 1.5 gives 1500.
    EXPECT_EQ(s().provider_stat("zolt://webdav/x").value().entry->modified_time, 1500u);
    h.http->json("/api/stat", R"("text")");
    EXPECT_EQ(
        s().provider_stat("zolt://webdav/x").error().message.rfind("unexpected /api/stat payload: ", 0), 0u);

    // The reply lacks its address and is invalid, so the rclone backend resolves the location
    // itself and returns its spec.
    h.http->json("/api/resolve", R"({"local_path":"/x"})");
    auto resolved = s().provider_resolve("zolt://rclone/gdrive/a b.txt").value();
    EXPECT_EQ(resolved.action, "download");
    EXPECT_EQ(dump_compact(resolved.action_args), R"({"rclone_spec":"gdrive:a b.txt"})");
    // The address is present this time, so it is the null in action_args that makes the reply
    // invalid. Webdav has no registered backend and the error reaches the caller.
    h.http->json("/api/resolve", R"({"uri":"u","action_args":null})");
    EXPECT_EQ(
        s().provider_resolve("zolt://webdav/x").error().message.rfind("unexpected /api/resolve payload: ", 0),
        0u);
    // In the positional form the places are address, local path, action, arguments and error; null
    // is allowed for action and error.
    h.http->json("/api/resolve", R"(["u","/local",null,{"a":1},null])");
    EXPECT_EQ(dump_compact(resolve_result_json(s().provider_resolve("zolt://webdav/x").value())),
        R"({"uri":"u","localPath":"/local","action":null,"actionArgs":{"a":1},"error":null})");
    EXPECT_EQ(h.http->last_timeout(), 30s);
}

// The gateway can ask for an address to be opened, and such an action is passed on only for http
// and https. With other schemes a program or a local file could be opened instead of a web page.
TEST_F(ProviderServiceTest, AnOpenUrlActionCarriesOnlyWebAddresses)
{
    h.gateway_up();
    struct Case {
        char const* url;
        bool kept;
    } const cases[] = { { "https://example.org/a", true }, { "HTTP://example.org", true },
        { "file:///etc/passwd", false }, { "javascript:alert(1)", false }, { "smb://host/share", false } };
    for (auto const& c : cases) {
        h.http->json("/api/resolve",
            std::string(R"({"uri":"zolt://web/a","action":"open_url","action_args":{"url":")") + c.url
                + "\"}}");
        auto resolved = s().provider_resolve("zolt://web/a").value();
        if (c.kept) {
            EXPECT_EQ(resolved.action, "open_url") << c.url;
            // An accepted address is handed on exactly as received.
            EXPECT_EQ(resolved.action_args["url"], c.url);
        } else {
            // The action, the address and the silence all go: the url is removed from the
            // arguments too, so a caller that reads only those cannot open it, and the error tells
            // why.
            EXPECT_FALSE(resolved.action) << c.url;
            EXPECT_FALSE(resolved.action_args.contains("url"));
            EXPECT_TRUE(resolved.error);
        }
    }
}

// Downloads go to the gateway as asked, and missing fields of its reply take defaults while
// malformed ones refuse the whole reply.
TEST_F(ProviderServiceTest, DownloadRepliesAreTakenAsReceivedOrRefused)
{
    h.gateway_up();
    h.http->json("/api/download", R"({"uri":"zolt://webdav/a","local_path":"/tmp/a"})");
    // The text is passed on unparsed, so judging the address is left to the gateway. The reply has
    // a local path but no "ok", and that counts as not ok.
    auto wire = s().provider_download("not a provider uri").value();
    EXPECT_FALSE(wire.ok);
    EXPECT_NE(
        h.http->requests().back().find("/api/download?uri=not%20a%20provider%20uri"), std::string::npos);
    // Far longer than the 15 seconds of a listing, because a whole file has to be transferred.
    EXPECT_EQ(h.http->last_timeout(), 200s);
    EXPECT_EQ(dump_compact(download_wire_json(wire)),
        R"({"uri":"zolt://webdav/a","localPath":"/tmp/a","backend":null,"size":0,"ok":false,"truncated":false,"action":null,"error":null})");
    // A size must be a whole number of at least 0 written without a fraction. Null is refused as
    // well, although leaving the field out gives 0.
    for (auto size : { "1.5", "12.0", "-1", "null" }) {
        h.http->json("/api/download", std::string(R"({"uri":"u","size":)") + size + "}");
        EXPECT_EQ(s().provider_download("zolt://webdav/a")
                      .error()
                      .message.rfind("unexpected /api/download payload: ", 0),
            0u)
            << size;
    }
    h.http->fail("/api/download", "Connection reset");
    // The message names the full request address together with the transport's own reason.
    EXPECT_EQ(s().provider_download("zolt://webdav/a").error().message,
        "zolt-file gateway request failed (http://127.0.0.1:18787/api/download?uri=zolt%3A%2F%2Fwebdav%2Fa): "
        "Connection reset");
}

// Covers filtering, caching and the fallback to the built-in backends, and how the outcome of a
// catalogue request shows up in the health.
TEST_F(ProviderServiceTest, TheCatalogueComesFromTheGatewayOrTheRegistry)
{
    h.gateway_up();
    // "Search" and "LOCAL" are left out whatever their case, leaving two of the four.
    h.http->json("/api/backends", R"({"backends":[
        {"id":"rclone","name":"R","description":"d","healthy":true,"capabilities":["list"]},
        {"id":"Search","name":"S","description":"","healthy":true},
        {"id":"LOCAL","name":"L","description":"","healthy":true},
        {"id":"browser","name":"B","description":"","healthy":false,"detail":null}]})");
    auto list = s().fetch_gateway_backends().value();
    ASSERT_EQ(list.size(), 2u);
    // Missing capabilities become an empty list, and the source records that the entry came from
    // the gateway.
    EXPECT_EQ(dump_compact(backend_info_json(list[1])),
        R"({"id":"browser","name":"B","description":"","healthy":false,"capabilities":[],"detail":null,"interfaceOnly":false,"source":"gateway"})");
    // The health counts the backends left after filtering, so it says 2 and not 4.
    EXPECT_EQ(s().file_gateway_health().backend_count, 2u);
    (void)s().fetch_gateway_backends();
    // Still one second inside the ten-minute lifetime, so the three calls share one request.
    h.clock->advance(599s);
    (void)s().fetch_gateway_backends();
    EXPECT_EQ(h.http->count("/api/backends"), 1);

    // A bad element falls back to the built-ins (without the browser stub) and marks the gateway offline.
    s().clear_provider_caches();
    // The element lacks "healthy", and one bad element makes the whole catalogue unusable.
    h.http->json("/api/backends", R"({"backends":[{"id":"x","name":"X","description":""}]})");
    auto fallback = s().fetch_gateway_backends().value();
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].id, "rclone");
    EXPECT_EQ(fallback[0].source, "builtin");
    // The health reply itself is still fine. Being offline comes from the failed catalogue, and
    // the detail names the field that was missing.
    auto health = s().file_gateway_health();
    EXPECT_FALSE(health.online);
    EXPECT_NE(health.detail->find("unexpected /api/backends payload: "), std::string::npos);
    EXPECT_NE(health.detail->find("healthy"), std::string::npos);
}

// Preloading lists the root and then each listable backend, so that later visits are answered from
// the cache. Skipped backends and errors are reported rather than stopping the walk.
TEST_F(ProviderServiceTest, PreloadWalksTheCatalogueWithItsSkipRules)
{
    h.gateway_up();
    (*h.settings)["power.providerPreloadKnowledge"] = false;
    h.http->json("/api/list", R"({"uri":"x","backend":"x","entries":[],"error":null})");
    // Each backend shows one rule: Knowledge is switched off by the setting whatever its case,
    // webdav is walked although it is unhealthy and spells "List" with a capital, and bare offers
    // no list capability.
    h.http->json("/api/backends", R"({"backends":[
        {"id":"Knowledge","name":"K","description":"","healthy":true,"capabilities":["list"]},
        {"id":"webdav","name":"W","description":"","healthy":false,"capabilities":["List"]},
        {"id":"bare","name":"B","description":"","healthy":true}]})");
    auto result = s().provider_preload().value();
    EXPECT_EQ(result.skipped,
        (std::vector<std::string> {
            "zolt://Knowledge (preload disabled by settings)", "zolt://bare (no list capability)" }));
    // The two listings are the root and webdav. The names are those in the replies, and each reply
    // calls itself "x".
    EXPECT_EQ(result.uris, (std::vector<std::string> { "x", "x" }));
    EXPECT_EQ(result.cached, 2u);
    EXPECT_TRUE(result.errors.empty());
    // A second walk within the lifetime makes no listing request.
    auto const lists = h.http->count("/api/list");
    (void)s().provider_preload().value();
    // Both listings are still stored, so the count of requests stays where it was.
    EXPECT_EQ(h.http->count("/api/list"), lists);

    // A failing rclone backend gives an errors line and its location in uris.
    s().clear_provider_caches();
    // An answer of false takes the gateway offline, so the walk uses the built-in catalogue.
    h.http->json("/health", R"({"ok":false})");
    h.http->fail("/api/backends", "Connection refused");
    h.runner->canned["listremotes"] = { "", "config broken", 1 };
    auto offline = s().provider_preload().value();
    // The failed location is still listed among the addresses visited; the error line comes in
    // addition to it.
    EXPECT_EQ(offline.uris, (std::vector<std::string> { "zolt://root", "zolt://rclone" }));
    EXPECT_EQ(offline.errors, (std::vector<std::string> { "zolt://rclone: config broken" }));
}

} // namespace qf::providers
