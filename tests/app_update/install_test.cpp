/*
 * Drives the installation of an update end to end against two loopback servers and a fake desktop
 * opener. A published manifest must pass checks of signature, version, package type and names;
 * then its mirrors are tried in turn until a download matches its checksum, and the stored package
 * is handed to the opener instead of being run. The fixture puts a script named gio first on PATH
 * and tells it through an environment variable where to write its record, so this has to happen
 * before an installation starts. Other tests call the downloader and the address check directly.
 */
#include "app/desktop.h"
#include "app_update/endpoints.h"
#include "app_update/install.h"
#include "app_update/store_url.h"
#include "common/process.h"
#include "managed_dependency/artifacts.h"
#include "managed_dependency/sidecar.h"
#include "platform/platform_adapter.h"
#include "update_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qf::app_update {

namespace {

namespace fs = std::filesystem;

// The packages this build makes (cmake/install.cmake) are the ones the "linux-x86_64" target fetches and
// hands to the software installer; a program to run never is.
TEST(UpdatePackage, TheBuildsOwnPackagesAreTaken)
{
    EXPECT_NE(std::string(QF_TGZ_FILE_NAME).find(UPDATE_TARGET), std::string::npos) << QF_TGZ_FILE_NAME;
    EXPECT_TRUE(is_host_update_package(QF_DEB_FILE_NAME)) << QF_DEB_FILE_NAME;
    EXPECT_TRUE(is_host_update_package(QF_TGZ_FILE_NAME)) << QF_TGZ_FILE_NAME;
    // Only the end of the name counts, and something must stand before it: .deb alone is refused,
    // and so is a package name followed by .sig.
    for (char const* refused :
        { "quenfold-setup.exe", "quenfold.AppImage", ".deb", "quenfold.deb.sig", "quenfold.tar" })
        EXPECT_FALSE(is_host_update_package(refused)) << refused;
}

// The package: were it ever run as a program, it would leave its record.
std::string const INSTALLER = "#!/bin/sh\nprintf '%s\\n' ran \"$@\" > \"$QFD_TEST_INSTALLER_RECORD\"\n";
// The desktop's opener: records what it was handed.
std::string const OPENER = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$QFD_TEST_INSTALLER_RECORD\"\n";

// Waits for a file the detached installer writes, with a generous cap.
std::optional<std::string> wait_for_file(fs::path const& path)
{
    for (int i = 0; i < 1000; ++i) {
        std::error_code ec;
        if (fs::exists(path, ec)) {
            auto text = test::read_text(path);
            // The file exists as soon as the shell opens it for writing, so an empty or unfinished
            // text means that the script is not done yet.
            if (!text.empty() && text.back() == '\n')
                return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

unsigned mode_of(fs::path const& path)
{
    struct stat info { };
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Takes the desktop's place and counts requests to quit; the counter is atomic, so a call from
// another thread is counted too.
class RecordingDesktop final : public app::Desktop {
public:
    void bring_main_window_to_front() override { }
    void quit() override { ++quits; }
    void teardown_tray() override { }
    bool set_tray_update_label(std::string const&) override { return true; }
    std::atomic<int> quits { 0 };
};

class InstallTest : public test::UpdateFeedTest {
protected:
    void SetUp() override
    {
        UpdateFeedTest::SetUp();
        record = root() / "installer-args.txt";
        ::setenv("QFD_TEST_INSTALLER_RECORD", record.c_str(), 1);
        // The fake opener comes first on PATH: the package is handed to it.
        test::write_text(root() / "bin" / "gio", OPENER);
        // Without the execute bit the PATH lookup would pass over this script and could find the
        // system's own gio.
        fs::permissions(root() / "bin" / "gio", fs::perms(0755));
        // Copied into a string, because setenv may invalidate the pointer that getenv returned.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", ((root() / "bin").string() + ":" + old_path).c_str(), 1);
        github.put("/gh/dl/quenfold-setup.deb", INSTALLER);
        oss.put("/api/dl/quenfold-setup.deb", INSTALLER);
        oss.put("/api/dl/tampered.deb", INSTALLER + "# changed\n");
    }
    void TearDown() override
    {
        ::unsetenv("QFD_TEST_INSTALLER_RECORD");
        ::setenv("PATH", old_path.c_str(), 1);
        UpdateFeedTest::TearDown();
    }
    // An empty checksum leaves the choice to the one in the manifest's platform entry.
    Json mirror(std::string host, std::string url, std::string checksum = "")
    {
        return Json { { "host", std::move(host) }, { "url", std::move(url) },
            { "sha256", std::move(checksum) } };
    }
    InstallContext context() const
    {
        return InstallContext { "0.5.0", config_dir(), platform::platform_adapter(), http };
    }
    fs::path download_root() const { return root() / "cache" / "com.quenfold.app" / "qfd-update"; }

    fs::path record;
    std::string old_path;
    std::string const sha = test::sha256_hex_of(INSTALLER);
};

TEST_F(InstallTest, HandsAVerifiedInstallerOverAndStopsTheRecordedSidecars)
{
    // A sidecar this program started (a process group of its own) and one it only connects to.
    process::SpawnOptions sleeper;
    // Sleeps far longer than the test, so if it ends, something killed it.
    sleeper.argv = { "sleep", "600" };
    auto sidecar = process::Child::spawn(sleeper);
    ASSERT_TRUE(sidecar.has_value());
    // A process id alone may be reused by another program, so the identity is remembered as well;
    // of the processes recorded here, only this one has that and gets killed.
    managed_dependency::remember_sidecar_process(config_dir(), "zolt.knowledge", sidecar->identity());
    // A process group leader of ours whose identity was never remembered for its record stays.
    auto stranger = process::Child::spawn(sleeper);
    ASSERT_TRUE(stranger.has_value());
    test::write_text(config_dir() / "managed-dependencies" / "zolt.stranger.json",
        R"({"id":"zolt.stranger","packId":"s","mode":"managed","baseUrl":"","spawnedPid":)"
            + std::to_string(stranger->pid()) + R"(,"health":"healthy"})");
    test::write_text(config_dir() / "managed-dependencies" / "zolt.knowledge.json",
        R"({"id":"zolt.knowledge","packId":"kb","mode":"managed","baseUrl":"http://127.0.0.1:1","spawnedPid":)"
            + std::to_string(sidecar->pid()) + R"(,"health":"healthy","installedVersion":"1.0"})");
    test::write_text(config_dir() / "managed-dependencies" / "zolt.file-gateway.json",
        R"({"id":"zolt.file-gateway","packId":"gw","mode":"config","baseUrl":"","health":"unknown"})");
    // A recorded id that now names a process we did not start (here: this test itself) is not killed.
    test::write_text(config_dir() / "managed-dependencies" / "zolt.tool-runtime.json",
        R"({"id":"zolt.tool-runtime","packId":"t","mode":"managed","baseUrl":"","spawnedPid":)"
            + std::to_string(::getpid()) + R"(,"health":"starting"})");
    // The repository's mirror redirects to the file on the other loopback server.
    github.redirect("/gh/dl/redirect.deb", oss.url("/api/dl/quenfold-setup.deb"));
    // Neither mirror carries a checksum, so the entry's applies to both. The list names
    // tampered.deb first, yet the github mirror is tried first, since the feed came from there;
    // the local file name still comes from the first in the list.
    publish_github(manifest_json("0.6.0",
        Json::array({ mirror("oss", oss.url("/api/dl/tampered.deb")),
            mirror("github", github.url("/gh/dl/redirect.deb")) }),
        Json { { "sha256", sha } }));
    // An earlier attempt's download goes away.
    test::write_text(download_root() / "0.5.9" / "old.exe", "old");

    RecordingDesktop desktop;
    // The desktop is a local variable, so the pointer is cleared right after the call, before an
    // ASSERT can leave the test.
    app::set_desktop(&desktop);
    auto answer = test::call_command("app_update_install", Json { { "version", "0.6.0" } });
    app::set_desktop(nullptr);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    auto installer = download_root() / "0.6.0" / "tampered.deb"; // the first mirror names the file
    EXPECT_EQ(answer->dump(),
        Json({ { "packagePath", installer.string() }, { "handedOver", true }, { "handOffError", nullptr } })
            .dump());
    EXPECT_EQ(desktop.quits.load(), 0); // the program stays open

    // Opened with the desktop's handler for its type, never run.
    auto args = wait_for_file(record);
    ASSERT_TRUE(args.has_value());
    // These two arguments are what the fake gio received. Had the package itself been run, the
    // record would start with ran.
    EXPECT_EQ(*args, "open\n" + installer.string() + "\n");
    EXPECT_EQ(test::read_text(installer), INSTALLER);
    EXPECT_EQ(mode_of(installer), 0600u);
    EXPECT_EQ(mode_of(download_root()), 0700u);
    EXPECT_EQ(mode_of(installer.parent_path()), 0700u);
    EXPECT_FALSE(fs::exists(download_root() / "0.5.9"));
    EXPECT_EQ(oss.hits("/api/dl/tampered.deb"), 0); // the mirror of the feed's own source went first

    auto status = sidecar->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->exited); // killed
    EXPECT_FALSE(stranger->try_wait().has_value());
    auto stored = Json::parse(test::read_text(config_dir() / "managed-dependencies" / "zolt.knowledge.json"));
    EXPECT_TRUE(stored["spawnedPid"].is_null());
    EXPECT_EQ(stored["health"], "healthy");
    EXPECT_EQ(stored["installedVersion"], "1.0");
    auto skipped
        = Json::parse(test::read_text(config_dir() / "managed-dependencies" / "zolt.tool-runtime.json"));
    // The id is cleared here too although nothing was killed: the test process is still running to
    // see it.
    EXPECT_TRUE(skipped["spawnedPid"].is_null());
}

TEST_F(InstallTest, RefusesBeforeDownloadingWhatTheSignedManifestDoesNotCover)
{
    struct Case {
        std::string manifest;
        std::string requested;
        std::string error;
    };
    // This mirror is good and has a matching checksum, so in the rows that use it the refusal
    // comes from the manifest or the requested version alone.
    auto ok_mirror = Json::array({ mirror("github", github.url("/gh/dl/quenfold-setup.deb"), sha) });
    // Versions are compared as plain text, so a leading v or a trailing blank is already a
    // mismatch. In the row with ../../ both versions agree, and it is the check of the folder name
    // that refuses.
    Case const cases[] = {
        { manifest_json("0.6.0", ok_mirror), "v0.6.0", "清单版本 0.6.0 与请求安装的 v0.6.0 不一致" },
        { manifest_json("0.6.0", ok_mirror), "0.6.0 ", "清单版本 0.6.0 与请求安装的 0.6.0  不一致" },
        { manifest_json("0.6.0", ok_mirror, Json { { "signature", nullptr } }), "0.6.0",
            "该平台的清单条目没有签名，拒绝安装" },
        { R"({"schema":1,"version":"0.6.0","platforms":{"linux-x86_64":{"signature":"s"}}})", "0.6.0",
            "no download sources in manifest" },
        { R"({"schema":1,"version":"0.6.0"})", "0.6.0", "清单里没有 mainline / linux-x86_64 的条目" },
        // A feed for another host has no update for this one, and a Windows installer is never taken.
        { R"({"schema":1,"version":"0.6.0","platforms":{"windows-x86_64":{"url":"http://127.0.0.1:1/s.exe","signature":"s"}}})",
            "0.6.0", "清单里没有 mainline / linux-x86_64 的条目" },
        { manifest_json(
              "0.6.0", Json::array({ mirror("github", github.url("/gh/dl/quenfold-setup.exe"), sha) })),
            "0.6.0", "update package type refused: quenfold-setup.exe" },
        { manifest_json("../../0.6.0", ok_mirror), "../../0.6.0",
            "update version cannot name a folder: ../../0.6.0" },
        { manifest_json("0.6.0", Json::array({ mirror("github", github.url("/gh/dl/.."), sha) })), "0.6.0",
            "update file name refused: .." },
    };
    for (auto const& c : cases) {
        publish_github(c.manifest);
        auto result = install_update_worker(context(), c.requested);
        ASSERT_FALSE(result.has_value()) << c.error;
        EXPECT_EQ(result.error().message, c.error);
    }
    // No hit on the good package shows that the refusals came before any download of it.
    EXPECT_EQ(github.hits("/gh/dl/quenfold-setup.deb"), 0);
    EXPECT_FALSE(fs::exists(record));
    // A tampered feed stops the installation with the verification text.
    auto manifest = manifest_json("0.6.0", ok_mirror);
    github.put("/gh/releases/latest/download/latest.json", manifest);
    // The signature is made for a text one character longer than the published one, so it cannot
    // fit.
    github.put("/gh/releases/latest/download/latest.json.minisig", sign(manifest + "x"));
    auto result = install_update_worker(context(), "0.6.0");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "update signature rejected: The signature verification failed");
}

TEST_F(InstallTest, CollectsOneFailurePerMirrorInTheOrderTried)
{
    // The repository mirror is down, the API mirror serves a file with another checksum, a third is not
    // allow-listed, a fourth is no http(s) address, a fifth redirects to a host that is not allowed.
    github.redirect("/gh/dl/elsewhere.deb",
        "http://localhost:" + std::to_string(oss.port()) + "/api/dl/quenfold-setup.deb");
    // The feed comes from the github source, so that mirror moves to the front and the rest keep
    // their order: github, oss, far, ftp, hop. The repeated oss address makes no second entry.
    auto mirrors = Json::array({
        mirror("oss", oss.url("/api/dl/tampered.deb")),
        mirror("github", "http://127.0.0.1:1/setup.deb"),
        mirror("oss", oss.url("/api/dl/tampered.deb")), // the same mirror again: tried once
        mirror("far", "http://localhost:" + std::to_string(oss.port()) + "/api/dl/quenfold-setup.deb"),
        mirror("ftp", "ftp://127.0.0.1/setup.deb"),
        mirror("hop", github.url("/gh/dl/elsewhere.deb")),
    });
    publish_github(manifest_json("0.6.0", mirrors, Json { { "sha256", sha } }));
    auto result = install_update_worker(context(), "0.6.0");
    ASSERT_FALSE(result.has_value());
    auto const& text = result.error().message;
    // What follows the address is the client's own wording for a failed connection, so only the
    // start is compared; the remainder is cut at the oss entry and compared exactly.
    EXPECT_EQ(text.rfind("all sources failed: github: GET http://127.0.0.1:1/setup.deb: ", 0), 0u) << text;
    auto rest = text.substr(text.find("; oss:"));
    EXPECT_EQ(rest,
        "; oss: checksum mismatch; far: host not allow-listed; ftp: store url not http(s): "
        "ftp://127.0.0.1/setup.deb"
        "; hop: GET "
            + github.url("/gh/dl/elsewhere.deb")
            + ": redirect to a host not allow-listed refused: http://localhost:" + std::to_string(oss.port())
            + "/api/dl/quenfold-setup.deb");
    EXPECT_EQ(oss.hits("/api/dl/tampered.deb"), 1);
    // The name localhost leads to the same server as the listed loopback address, but the
    // allow-list goes by the host as written, so neither far nor hop reaches the file.
    EXPECT_EQ(oss.hits("/api/dl/quenfold-setup.deb"), 0);
    EXPECT_FALSE(fs::exists(download_root() / "0.6.0"));
}

TEST_F(InstallTest, ChecksumsFallBackToTheEntryAndIgnoreCaseAndBlanks)
{
    std::vector<ManifestSource> mirrors { { "github", github.url("/gh/dl/quenfold-setup.deb"), "", 0, {} } };
    std::vector<std::string> hosts { "127.0.0.1" };
    std::string upper = sha;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto path = root() / "setup.sh";
    // The preferred source oss is not in the list, so the github mirror is used. That mirror has
    // no checksum, and the entry's is trimmed and compared without regard to case.
    auto downloaded = download_update_package(http, path, mirrors, "oss", "  " + upper + "\n", hosts, {});
    ASSERT_TRUE(downloaded.has_value()) << downloaded.error().message;
    EXPECT_EQ(downloaded->label, "github");
    EXPECT_EQ(downloaded->path, path);
    EXPECT_EQ(test::read_text(path), INSTALLER);
    EXPECT_EQ(mode_of(path), 0600u); // a package for the installer, never run by us
    fs::remove(path);
    // A blank checksum is no checksum, and that counts as a mismatch: the download is not accepted
    // unchecked.
    auto blank = download_update_package(http, path, mirrors, "github", " ", hosts, {});
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error().message, "all sources failed: github: checksum mismatch");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(InstallTest, AFailedStreamedDownloadLeavesNothingAndKeepsWhatWasThere)
{
    // Large enough to arrive in many pieces and several written blocks.
    std::string big(3 * 1024 * 1024 + 12345, 'x');
    // Puts a letter that depends on the position at every 4093rd byte: 'a' at 0, 'l' at 4093 (4093
    // % 26 = 11), 'w' at 8186. As 4093 is odd and block sizes are usually powers of two, a lost or
    // swapped block changes the content.
    for (std::size_t i = 0; i < big.size(); i += 4093)
        big[i] = static_cast<char>('a' + i % 26);
    oss.put("/api/dl/big.bin", big);
    oss.cut("/api/dl/cut.bin", big);
    oss.put("/api/dl/gone.bin", "not here", 404);
    std::vector<std::string> hosts { "127.0.0.1" };
    auto const big_sha = test::sha256_hex_of(big);
    struct Case {
        std::string url;
        std::string sha256;
        std::string why;
    };
    // Each row isolates one cause. The cut file is given the checksum of the whole text and the
    // 404 answer the checksum of its own body, so the transfer and the status must be what refuses
    // them.
    Case const cases[] = {
        { oss.url("/api/dl/big.bin"), test::sha256_hex_of(big + "!"), "checksum mismatch" },
        { oss.url("/api/dl/cut.bin"), big_sha, "GET " + oss.url("/api/dl/cut.bin") + ": " },
        { oss.url("/api/dl/gone.bin"), test::sha256_hex_of("not here"),
            "GET " + oss.url("/api/dl/gone.bin") + ": HTTP status 404" },
    };
    auto folder = root() / "download";
    fs::create_directories(folder);
    auto path = folder / "setup.bin";
    for (auto const& c : cases) {
        std::vector<ManifestSource> mirrors { { "oss", c.url, c.sha256, 0, {} } };
        auto result = download_update_package(http, path, mirrors, "oss", "", hosts, {});
        ASSERT_FALSE(result.has_value()) << c.url;
        EXPECT_EQ(result.error().message.rfind("all sources failed: oss: " + c.why, 0), 0u)
            << result.error().message;
        EXPECT_TRUE(fs::is_empty(folder)) << c.url; // neither the final name nor a temporary file
    }
    // A whole download replaces the file only once it is checked.
    test::write_text(path, "earlier");
    // One digit too many makes the checksum wrong while the download itself is complete, so the
    // earlier file must survive a refusal at the very last step.
    std::vector<ManifestSource> tampered { { "oss", oss.url("/api/dl/big.bin"), big_sha + "0", 0, {} } };
    ASSERT_FALSE(download_update_package(http, path, tampered, "oss", "", hosts, {}).has_value());
    EXPECT_EQ(test::read_text(path), "earlier");
    std::vector<ManifestSource> good { { "oss", oss.url("/api/dl/big.bin"), big_sha, 0, {} } };
    auto done = download_update_package(http, path, good, "oss", "", hosts, {});
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_EQ(test::read_text(path), big);
    // A single entry means that the new file took the old one's place and no temporary is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The package was downloaded, verified and stored: that the desktop has no handler for its type is said
// beside where it is, never as a failed update.
TEST_F(InstallTest, AHandOffThatFailsLeavesTheReadyPackageAndSaysWhereAndWhy)
{
    std::string package = "not really a package";
    oss.put("/api/dl/quenfold.deb", package);
    publish_github(manifest_json("0.6.0",
        Json::array({ mirror("oss", oss.url("/api/dl/quenfold.deb"), test::sha256_hex_of(package)) })));
    // Same path as in SetUp, whose execute bit the new script relies on. It fails with status 2
    // and a message on its error output.
    test::write_text(
        root() / "bin" / "gio", "#!/bin/sh\necho 'gio: no application for this type' >&2\nexit 2\n");
    RecordingDesktop desktop;
    app::set_desktop(&desktop);
    auto answer = test::call_command("app_update_install", Json { { "version", "0.6.0" } });
    app::set_desktop(nullptr);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    auto path = download_root() / "0.6.0" / "quenfold.deb";
    // The answer is a success with handedOver false, and the opener's error output, without its
    // newline, ends up in handOffError.
    EXPECT_EQ(answer->dump(),
        Json({ { "packagePath", path.string() }, { "handedOver", false },
                 { "handOffError", "Failed to open path: gio: no application for this type" } })
            .dump());
    EXPECT_EQ(desktop.quits.load(), 0);
    EXPECT_EQ(test::read_text(path), package);
    auto missing = test::call_command("app_update_install", Json::object());
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message.find("version"), std::string::npos);
}

TEST(StoreUrl, AllowsListedHostsAsTheClientParsesThem)
{
    // Blanks around an entry and letter case do not matter. An entry covers the host itself and
    // names that add labels in front of it with a dot, so a longer name that merely ends in the
    // same letters is refused.
    std::vector<std::string> hosts { "github.com", " DL.quenfold.app " };
    struct Case {
        char const* url;
        char const* refusal; // nullptr: a verdict
        bool allowed;
    };
    // The host is what remains after user info, port and letter case are set aside. A # ends the
    // host part, so what follows it, even with an @, does not count.
    Case const cases[] = {
        { "https://github.com/x/setup.exe", nullptr, true },
        { "  HTTPS://GitHub.com:443/x", nullptr, true },
        { "https://a.dl.quenfold.app/x", nullptr, true },
        { "https://user@dl.quenfold.app/x", nullptr, true },
        { "https://dl.quenfold.app.evil.example/x", nullptr, false },
        { "https://notgithub.com/x", nullptr, false },
        { "https://evil.example#@github.com/x", nullptr, false },
        { "https://evil.example\\@github.com/x", nullptr, true }, // the client reaches github.com
        { "ftp://github.com/x", "store url not http(s): ftp://github.com/x", false },
        { "https:///x", "store url missing host: https:///x", false },
    };
    for (auto const& c : cases) {
        auto verdict = check_store_url_allowed(c.url, hosts);
        if (c.refusal) {
            ASSERT_FALSE(verdict.has_value()) << c.url;
            EXPECT_EQ(verdict.error().message, c.refusal);
            continue;
        }
        ASSERT_TRUE(verdict.has_value()) << c.url << ": " << verdict.error().message;
        EXPECT_EQ(*verdict, c.allowed) << c.url;
    }
    EXPECT_FALSE(*check_store_url_allowed("https://github.com/x", {}));
    EXPECT_EQ(managed_dependency::url_file_name("https://x/dir/"), "artifact");
    // The query and fragment are cut before the last slash is looked for; otherwise 1/2 in the
    // query would give 2 as the name. Percent escapes stay as they are.
    EXPECT_EQ(managed_dependency::url_file_name("https://x/a%20b.exe?y=1/2#z"), "a%20b.exe");
}

} // namespace

} // namespace qf::app_update
