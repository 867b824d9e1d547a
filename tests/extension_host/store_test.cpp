/*
 * Checks how packs are listed and installed from a store feed, covering checksums, fallbacks,
 * redirects and unpacking, and then tests the URL, manifest and file helpers on their own. The
 * fixture runs an HTTP server on loopback in a second thread and serves strings held in its
 * members. A test calls write_feed, which sets the manifest and points the host's configuration at
 * it. It may then edit the manifest text, because the handler reads it at each request. Such edits
 * belong between installs, when no request is reading the string.
 */
#include "common/app_paths.h"
#include "common/sha256.h"
#include "extension_host/commands.h"
#include "extension_host/store.h"
#include "pack_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <httplib.h>
#include <sstream>
#include <thread>

using namespace qf::extension_host;
using qf::Json;
namespace fs = std::filesystem;

namespace {

std::string upper(std::string text)
{
    // toupper is defined for unsigned char values and EOF, so a char that may be negative is
    // converted first.
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A file that cannot be opened gives an empty string, not an error.
std::string file_bytes(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// A loopback pack store: the manifest, pack archives, a failing path and a redirect off the allow-list.
class PackStore : public qf::test::PackHostTest {
protected:
    void SetUp() override
    {
        PackHostTest::SetUp();
        qf::test::make_zip(
            root() / "good.zip", { { "pack.json", qf::test::pack_json("store.good", "[]", "{}", "1.1.0") } });
        // The second entry's name climbs out of the folder it would be unpacked into.
        qf::test::make_zip(root() / "unsafe.zip",
            { { "pack.json", qf::test::pack_json("store.unsafe") }, { "../escape", "x" } });
        good = file_bytes(root() / "good.zip");
        unsafe = file_bytes(root() / "unsafe.zip");
        server.Get("/manifest.json", [this](httplib::Request const&, httplib::Response& res) {
            res.set_content(manifest, "application/json");
        });
        server.Get("/good.zip", [this](httplib::Request const&, httplib::Response& res) {
            res.set_content(good, "application/zip");
        });
        server.Get("/unsafe.zip", [this](httplib::Request const&, httplib::Response& res) {
            res.set_content(unsafe, "application/zip");
        });
        server.Get("/missing", [](httplib::Request const&, httplib::Response& res) { res.status = 404; });
        server.Get("/away", [this](httplib::Request const&, httplib::Response& res) {
            res.set_redirect("http://localhost:" + std::to_string(port) + "/good.zip");
        });
        server.Get("/hop", [this](httplib::Request const&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/good.zip");
        });
        // The redirect handlers above read port only when a request arrives, so it may be set
        // after they are registered. Binding before the thread starts means url() is right as soon
        // as SetUp returns.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Without this wait a short test could reach stop() in TearDown before the server is
        // running, and the join there might not end.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void TearDown() override
    {
        // stop() makes listen_after_bind return; a join placed before it would wait for good.
        server.stop();
        thread.join();
        PackHostTest::TearDown();
    }
    std::string url(std::string const& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    void write_feed(Json const& packs)
    {
        manifest = qf::dump_compact(Json { { "schema", 1 }, { "packs", packs } });
        qf::test::write_text(config_dir() / "managed-dependency-feed.json",
            qf::dump_compact(
                Json { { "manifestUrl", url("/manifest.json") }, { "allowHosts", { "127.0.0.1" } } }));
    }
    // install is a path on this server, but fallback is a whole URL taken as it stands. Just an
    // empty fallback leaves the key out: a blank one such as " " is written to the manifest, so a
    // test can show that blanks count as no fallback.
    Json pack(std::string const& id, std::string const& install, std::string const& sha,
        std::string const& fallback = "")
    {
        Json out = { { "packId", id }, { "name", "Store " + id }, { "version", "1.1.0" },
            { "installUrl", url(install) }, { "sha256", sha } };
        if (!fallback.empty())
            out["installFallbackUrl"] = fallback;
        return out;
    }

    httplib::Server server;
    std::thread thread;
    int port { 0 };
    std::string manifest;
    std::string good;
    std::string unsafe;
};

// An install can fail in two ways: the Result holds an error, or it holds a value whose own error
// text is set. Both come out as one string here, and a success without error text gives "".
std::string error_of(qf::Result<PackInstallResult> const& result)
{
    if (!result)
        return result.error().message;
    return result->error.value_or("");
}

} // namespace

// write_feed is not called, so the configuration folder has no feed file. Listing treats that as
// an empty store, while installing reports it.
TEST_F(PackStore, WithoutAFeedTheListIsEmptyAndInstallsFail)
{
    auto rows = list_installable_packs(host());
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
    EXPECT_EQ(error_of(install_pack_from_feed(host(), "x")), "extension_host: no feed manifest configured");
}

TEST_F(PackStore, ListsAndInstallsAfterTheChecksum)
{
    auto sum = qf::sha256_hex(good);
    // The blanks and capitals show that a digest is trimmed and compared without regard to case.
    // The second entry repeats the id with a path that answers 404, so the install below would
    // fail if the later entry were chosen.
    write_feed({ pack("store.good", "/good.zip", "  " + upper(sum) + " "),
        pack("store.good", "/missing", sum), pack("other", "/good.zip", sum) });
    // Installing 1.0.0 from a folder lets the third row show an installed version that differs
    // from the feed's 1.1.0.
    ASSERT_TRUE(install_pack_from_source(host(),
        qf::test::make_pack_folder(root() / "o", qf::test::pack_json("other", "[]", "{}", "1.0.0")).string())
                    .success);
    auto rows = list_installable_packs(host());
    ASSERT_TRUE(rows) << rows.error().message;
    // Entries with the same id are not merged, and rows keep the order of the feed.
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_FALSE((*rows)[0].installed);
    EXPECT_FALSE((*rows)[0].installed_version);
    EXPECT_TRUE((*rows)[2].installed);
    EXPECT_EQ((*rows)[2].installed_version, "1.0.0");
    EXPECT_EQ((*rows)[2].version, "1.1.0");

    auto installed = install_pack_from_feed(host(), "store.good"); // the first of two entries
    ASSERT_TRUE(installed) << installed.error().message;
    ASSERT_TRUE(installed->success) << *installed->error;
    EXPECT_EQ(installed->pack->state, PackState::Installed);
    EXPECT_TRUE(fs::exists(packs_dir() / "store.good" / "pack.json"));
    EXPECT_EQ(error_of(install_pack_from_feed(host(), "nope")), "pack 'nope' not in feed manifest");
}

TEST_F(PackStore, FallbackAndRefusals)
{
    auto sum = qf::sha256_hex(good);
    std::string const wrong(64, 'a');
    write_feed({ pack("mismatch", "/good.zip", sum, "  " + url("/missing") + " "),
        pack("both.fail", "/missing", sum, url("/missing")), pack("redirected", "/away", sum),
        pack("hop.ok", "/hop", sum), pack("plain", "/good.zip", sum, " "),
        pack("unsafe", "/unsafe.zip", qf::sha256_hex(unsafe)),
        pack("store.good", "/unsafe.zip", sum, url("/good.zip")) });
    // Tamper with one entry's digest; its fallback then serves a body that does not match either.
    auto doc = Json::parse(manifest);
    // Index 0 is the "mismatch" entry, so it must stay first in the list above. The feed file
    // holds just the manifest's URL, so changing the served text is enough.
    doc["packs"][0]["sha256"] = wrong;
    manifest = qf::dump_compact(doc);

    // The primary body arrives but has the wrong digest, and the fallback path answers 404, so the
    // message joins both causes. The fallback's URL appears without the blanks it had in the feed.
    EXPECT_TRUE(error_of(install_pack_from_feed(host(), "mismatch"))
                    .starts_with("store checksum mismatch for " + url("/good.zip")
                        + "; fallback fetch failed: store asset fetch (" + url("/missing") + "): "))
        << error_of(install_pack_from_feed(host(), "mismatch"));
    auto both = error_of(install_pack_from_feed(host(), "both.fail"));
    EXPECT_TRUE(both.starts_with("store asset fetch (" + url("/missing") + "): ")) << both;
    EXPECT_NE(both.find("; fallback fetch failed: store asset fetch ("), std::string::npos) << both;

    // The install URL itself is on an allowed host; the refusal comes from checking the redirect's
    // target as well.
    auto away = error_of(install_pack_from_feed(host(), "redirected"));
    EXPECT_NE(away.find("store redirect host not allow-listed: http://localhost:"), std::string::npos)
        << away;
    // This has to come before the next install, which unpacks good.zip, whose pack.json carries
    // the id store.good although the feed entry is called hop.ok.
    EXPECT_FALSE(fs::exists(packs_dir() / "store.good"));
    auto hop = install_pack_from_feed(host(), "hop.ok");
    ASSERT_TRUE(hop && hop->success) << error_of(hop);

    // A primary body with another digest: the fallback's body is installed.
    auto from_fallback = install_pack_from_feed(host(), "store.good");
    ASSERT_TRUE(from_fallback && from_fallback->success) << error_of(from_fallback);

    // The digest matches this archive, so the install gets past the checksum and is refused over
    // the entry's path. That is reported inside the value, not as an error of the Result.
    auto unsafe_install = install_pack_from_feed(host(), "unsafe");
    ASSERT_TRUE(unsafe_install);
    EXPECT_FALSE(unsafe_install->success);
    EXPECT_EQ(*unsafe_install->error, "Unsafe zip entry path: ../escape");
    auto runtime = qf::resolve_runtime_dir();
    ASSERT_TRUE(runtime);
    // Placed last so that it covers the successful installs as well as the refused ones: none may
    // leave its working entry behind.
    for (auto const& entry : fs::directory_iterator(*runtime))
        EXPECT_FALSE(entry.path().filename().string().starts_with("qfd-pack-install-")) << entry.path();
}

TEST_F(PackStore, PrimaryHostOffTheListWithoutFallback)
{
    auto sum = qf::sha256_hex(good);
    // Json::array spells out the one-element list, since a single value in braces can be taken as
    // that value itself. The blank fallback counts as none, so the expected message has no
    // fallback part.
    write_feed(Json::array({ pack("x", "/good.zip", sum, "   ") }));
    qf::test::write_text(config_dir() / "managed-dependency-feed.json",
        qf::dump_compact(
            Json { { "manifestUrl", url("/manifest.json") }, { "allowHosts", { "127.0.0.1" } } }));
    auto doc = Json::parse(manifest);
    // Only the host name changes; the port and path still fit this server, so the name alone
    // decides the refusal.
    doc["packs"][0]["installUrl"] = "http://localhost:" + std::to_string(port) + "/good.zip";
    manifest = qf::dump_compact(doc);
    EXPECT_EQ(error_of(install_pack_from_feed(host(), "x")),
        "store asset host not allow-listed: http://localhost:" + std::to_string(port) + "/good.zip");
}

TEST(StoreUrls, AllowListUsesTheClientsHost)
{
    // Entries are trimmed and compared without regard to case, and the empty one must match no
    // host.
    std::vector<std::string> const allow = { " Example.com ", "", "127.0.0.1" };
    struct Case {
        std::string url;
        int allowed; // 1 allowed, 0 not allowed, -1 an error
        std::string error;
    };
    // A listed name also admits its subdomains, but only at a dot: a.b.example.com passes and
    // badexample.com does not. User info and port play no part. Plain http to localhost gets past
    // the scheme rule and is then merely not listed (0), whereas http to example.com is an error
    // even though that host is listed.
    Case const cases[] = {
        { "https://EXAMPLE.com/x", 1, "" },
        { "HTTPS://a.b.example.com", 1, "" },
        { "https://badexample.com/", 0, "" },
        { "https://user:pw@example.com:8443/x", 1, "" },
        { "https://example.com.evil.net/", 0, "" },
        { "http://127.0.0.1:9/x", 1, "" },
        { "http://localhost:9/x", 0, "" },
        { "http://example.com/x", -1,
            "store url must use https unless it is on this machine: http://example.com/x" },
        { "ftp://example.com/x", -1, "store url not http(s): ftp://example.com/x" },
        { "https:///x", -1, "store url missing host: https:///x" },
    };
    for (auto const& c : cases) {
        auto result = check_store_url_allowed(c.url, allow);
        if (c.allowed < 0) {
            // ASSERT ends the test at a row of the wrong kind, because error() and *result are
            // each read only in the branch where they exist.
            ASSERT_FALSE(result) << c.url;
            EXPECT_EQ(result.error().message, c.error);
        } else {
            ASSERT_TRUE(result) << c.url << ": " << result.error().message;
            EXPECT_EQ(*result, c.allowed == 1) << c.url;
        }
    }
}

TEST(StoreManifestText, ValidatesSchemaAndRequiredTexts)
{
    // The schema is judged first: this text has no packs either, yet the version is what gets
    // reported.
    EXPECT_EQ(parse_store_manifest(R"({"schema":2})").error().message,
        "store manifest schema 2 unsupported (expected 1)");
    EXPECT_TRUE(parse_store_manifest(R"({"packs":[]})")
                    .error()
                    .message.starts_with("store manifest parse: missing field `schema`"));
    // The parser knows two lists, "entries" and "packs", with different field names and wording in
    // the message. A sha256 of one blank counts as missing, like the empty name in the next case.
    EXPECT_EQ(
        parse_store_manifest(
            R"({"schema":1,"entries":[{"packId":"p","artifactVersion":"1","assetUrl":"u","sha256":" "}]})")
            .error()
            .message,
        "store manifest entry 'p' missing required fields");
    EXPECT_EQ(
        parse_store_manifest(
            R"({"schema":1,"packs":[{"packId":"q","name":"","version":"1","installUrl":"u","sha256":"s"}]})")
            .error()
            .message,
        "store manifest pack 'q' missing required fields");
    EXPECT_TRUE(
        qf::verify_sha256_hex("abc", " BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\n"));
    // A digest with an algorithm prefix is not accepted, though blanks, a line break and capitals
    // are.
    EXPECT_FALSE(qf::verify_sha256_hex(
        "abc", "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // An empty expected digest must not pass, not even for an empty body.
    EXPECT_FALSE(qf::verify_sha256_hex("", ""));
    // 1000 bytes fill 15 blocks of 64 (960) and leave 40, so this covers hashing across blocks,
    // with the padding fitting into the sixteenth.
    EXPECT_EQ(qf::sha256_hex(std::string(1000, 'a')),
        "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(StoreFiles, AtomicWriteRefusesNamesThatAreNotPlain)
{
    auto folder = qf::test::make_temp_dir("store");
    // Both kinds of slash and the colon are refused on whatever platform the test runs, so a name
    // cannot lead to another folder or drive.
    for (std::string name : { "", ".", "..", "a/b", "a\\b", "c:d" })
        EXPECT_FALSE(write_file_atomically(folder, name, "x")) << name;
    auto written = write_file_atomically(folder, "p.zip", "bytes");
    ASSERT_TRUE(written);
    EXPECT_EQ(qf::test::read_text(*written), "bytes");
    EXPECT_FALSE(fs::exists(folder / ".p.zip.tmp"));
}
