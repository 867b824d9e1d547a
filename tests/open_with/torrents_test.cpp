/*
 * Runs the torrent opener against a local HTTP server and a fake xdg-open, so that a download, its
 * saved file and the opener's argument can be checked together. SetUp registers one route for each
 * kind of reply and starts the server on its own thread; a test then passes a route's address to
 * open_torrent_target and reads back through opened() the path that the fake program was given.
 * Refused input is checked from the other side: an exact message or its beginning, no saved file
 * and no opener run. Base64 data goes through open_torrent_data and ends at the same opener.
 */
#include "common/base64.h"
#include "fake_programs.h"
#include "open_with/torrents.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/stat.h>
#include <thread>

namespace qf::open_with {

namespace {

platform::HostHttpClient const HTTP; // the program's client

namespace fs = std::filesystem;

// Expected from three separate checks: the reply's content type, a downloaded body that begins
// with markup, and decoded base64 data that does.
constexpr char const* HTML_MESSAGE = "下载地址返回的是网页而不是种子文件（可能需要登录或 API Key）";
std::string const TORRENT = "d8:announce20:udp://tracker:80/ae";

class TorrentTest : public test::IsolatedTest {
protected:
    // The base class goes first because root() is used for the fakes. Routes are registered before
    // the listening thread starts, so no request can meet a half-filled table.
    void SetUp() override
    {
        IsolatedTest::SetUp();
        fakes.emplace(root());
        fakes->add("xdg-open");
        server.Get("/file.torrent", [](httplib::Request const&, httplib::Response& res) {
            res.set_content(TORRENT, "application/x-bittorrent");
        });
        server.Get("/page", [](httplib::Request const&, httplib::Response& res) {
            // The body begins like a torrent, so only the content type can give the page away; its
            // mixed case and charset suffix must not hide it.
            res.set_content("d8:fake", "Text/HTML; charset=utf-8");
        });
        server.Get("/angle", [](httplib::Request const&, httplib::Response& res) {
            // The reverse of /page: the type claims a torrent and only the body's first character
            // tells otherwise.
            res.set_content("<html>", "application/x-bittorrent");
        });
        server.Get("/missing", [](httplib::Request const&, httplib::Response& res) { res.status = 404; });
        server.Get(R"(/hop/(\d+))", [](httplib::Request const& req, httplib::Response& res) {
            // /hop/n costs n + 1 redirects: /hop/3 passes through 2, 1 and 0 and then reaches
            // /file.torrent, four in all.
            int n = std::stoi(req.matches[1]);
            res.set_redirect(n == 0 ? "/file.torrent" : "/hop/" + std::to_string(n - 1));
        });
        server.Get("/moved", [](httplib::Request const&, httplib::Response& res) {
            res.set_redirect("/file.torrent");
            res.set_content("moved to /file.torrent", "text/plain");
        });
        server.Get("/to-ftp", [](httplib::Request const&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/x.torrent");
        });
        server.Get(R"(/size/(\d+))", [](httplib::Request const& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'd'), "application/x-bittorrent");
        });
        server.Get("/slow", [](httplib::Request const&, httplib::Response& res) {
            // Three seconds is well past the one-second limit that the refusal test sets for this
            // route.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            res.set_content(TORRENT, "application/x-bittorrent");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // The listening thread needs a moment to start; without this wait a test, or an early
        // stop(), could run ahead of it.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void TearDown() override
    {
        // stop() makes listen_after_bind return, and only then can join() finish.
        server.stop();
        thread.join();
        fakes.reset();
    }
    std::string url(std::string const& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // The path the opener was given, after it ran.
    fs::path opened()
    {
        auto recorded = fakes->wait_for("xdg-open");
        EXPECT_TRUE(recorded);
        // Exactly one argument is expected; for any other count the empty path makes the caller's
        // comparison fail as well.
        if (!recorded || recorded->argv.size() != 1)
            return {};
        // Tests open several files in a row, so the finished run's marker is removed; left in
        // place, it could be taken for the next run's.
        fs::remove(root() / "fake-records" / "xdg-open.done");
        return recorded->argv[0];
    }
    std::size_t saved_files()
    {
        auto folder = torrent_folder();
        std::size_t n = 0;
        for (auto const& entry : fs::directory_iterator(*folder))
            n += entry.is_regular_file();
        return n;
    }

    std::optional<test::FakePrograms> fakes;
    httplib::Server server;
    std::thread thread;
    int port { 0 };
};

} // namespace

TEST(TorrentNameTest, TitlesAreCleaned)
{
    EXPECT_EQ(clean_torrent_name(std::nullopt), "torrent");
    EXPECT_EQ(clean_torrent_name(" . . "), "torrent");
    EXPECT_EQ(clean_torrent_name("Ubuntu 24.04.TORRENT"), "Ubuntu 24.04");
    // Each forbidden character becomes its own underscore, so the ? and the quote together give
    // two. The bytes C2 85 are one control character, U+0085, and give just one.
    EXPECT_EQ(clean_torrent_name("a/b:c*d?\"e<f>g|h\\i\tj\xC2\x85k"), "a_b_c_d__e_f_g_h_i_j_k");
    EXPECT_EQ(clean_torrent_name(".hidden. "), "hidden");
    // Cut to 80 characters first, then the dots at the new end are removed.
    std::string long_title = std::string(79, 'x') + ".yyy";
    EXPECT_EQ(clean_torrent_name(long_title), std::string(79, 'x'));
    EXPECT_EQ(clean_torrent_name(std::string(100, 'e') + "é"), std::string(80, 'e'));
}

TEST_F(TorrentTest, DownloadsAreSavedPrivatelyAndOpened)
{
    // The blanks around the address must be trimmed, and the title's own .torrent ending must not
    // be doubled in the saved name.
    auto result = open_torrent_target(HTTP, "  " + url("/hop/3") + " ", std::string("My Linux.torrent"));
    ASSERT_TRUE(result.success) << result.error.value_or("");
    auto path = opened();
    EXPECT_EQ(test::read_text(path), TORRENT);
    // Only the beginning is compared, since the saved name carries a further part after the dash.
    EXPECT_EQ(path.filename().string().rfind("My Linux-", 0), 0u);
    EXPECT_EQ(path.extension(), ".torrent");
    struct stat st { };
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file must give group and others nothing; the owner's bits are left open, unlike the
    // folder's exact 0700.
    EXPECT_EQ(st.st_mode & 0077, 0u);

    // Magnet links go to the opener unchanged, in their own letter case.
    std::string magnet = "MAGNET:?xt=urn:btih:ABC&dn=x/y";
    EXPECT_TRUE(open_torrent_target(HTTP, "\n" + magnet + " ", std::nullopt).success);
    EXPECT_EQ(opened(), magnet);

    // A redirecting reply's own body is not part of the file.
    EXPECT_TRUE(open_torrent_target(HTTP, url("/moved"), std::nullopt).success);
    EXPECT_EQ(test::read_text(opened()), TORRENT);

    // Exactly 32 MiB, the largest size accepted; the refusal test asks for one byte more.
    std::string exact(32 * 1024 * 1024, 'd');
    EXPECT_TRUE(
        open_torrent_target(HTTP, url("/size/" + std::to_string(exact.size())), std::nullopt).success);
    EXPECT_EQ(fs::file_size(opened()), exact.size());
}

TEST_F(TorrentTest, RefusedDownloadsWriteNothing)
{
    TorrentDownloadLimits quick;
    quick.timeout = std::chrono::milliseconds(1000);
    struct Case {
        std::string url;
        std::string error_prefix;
    };
    for (auto const& c : {
             Case { "ftp://127.0.0.1/x.torrent", "只支持 magnet: 链接或 http(s) 种子下载地址" },
             Case { "/home/me/x.torrent", "只支持 magnet: 链接或 http(s) 种子下载地址" },
             Case { url("/page"), HTML_MESSAGE },
             Case { url("/angle"), HTML_MESSAGE },
             Case { url("/missing"), "下载种子失败: The requested URL returned error: 404" },
             Case { url("/hop/11"), "下载种子失败: Maximum (10) redirects followed" },
             Case { url("/to-ftp"), "下载种子失败: redirect refused: ftp://127.0.0.1/x.torrent" },
             Case { url("/slow"), "下载种子失败: " },
             Case { url("/size/" + std::to_string(32 * 1024 * 1024 + 1)), "读取种子文件失败: " },
             Case { url("/size/0"), "种子文件为空" },
         }) {
        // Only the slow reply needs the short deadline; the others must not race it on a loaded machine.
        auto result = open_torrent_target(
            HTTP, c.url, std::nullopt, c.url.ends_with("/slow") ? quick : TorrentDownloadLimits {});
        EXPECT_FALSE(result.success) << c.url;
        EXPECT_EQ(result.error->rfind(c.error_prefix, 0), 0u) << c.url << ": " << *result.error;
    }
    // Checked once after all the cases, so a partial file left by any one of them would show here.
    EXPECT_EQ(saved_files(), 0u);
    EXPECT_FALSE(fakes->ran("xdg-open"));
}

TEST_F(TorrentTest, Base64DataIsDecodedStrictly)
{
    auto result = open_torrent_data(std::string("From Data"), " " + qf::base64_encode(TORRENT) + "\n");
    ASSERT_TRUE(result.success) << result.error.value_or("");
    auto path = opened();
    EXPECT_EQ(test::read_text(path), TORRENT);
    EXPECT_EQ(path.filename().string().rfind("From Data-", 0), 0u);

    EXPECT_EQ(open_torrent_data(std::nullopt, "  ").error, "种子数据为空");
    // Whitespace around the data is trimmed, as the first call shows, but inside it is an error:
    // the newline is byte 10 and stands after four symbols, at offset 4.
    EXPECT_EQ(open_torrent_data(std::nullopt, "ZDg6\nYW5u").error,
        "种子数据解码失败: Invalid symbol 10, offset 4.");
    // Three symbols are no full group of four, and missing padding is not filled in.
    EXPECT_EQ(open_torrent_data(std::nullopt, "ZDg").error, "种子数据解码失败: Invalid input length: 3");
    EXPECT_EQ(open_torrent_data(std::nullopt, qf::base64_encode("<html>")).error, HTML_MESSAGE);
}

} // namespace qf::open_with
