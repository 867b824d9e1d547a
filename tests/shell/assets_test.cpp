/*
 * Checks how request paths turn into front-end files, how those files decode and which URIs the
 * page policy accepts. Lookup runs on two sources: a small set compressed in memory by the
 * fixture, where each expected body is known, and the set embedded in the build, where the tests
 * can only compare the files with each other. The table tests go through one helper that resolves
 * a path, decodes the file it finds and returns plain text, so a wrong file and a damaged one both
 * show up as a string mismatch. The prepared files are then compared with a direct decode of the
 * same entries.
 */
#include "shell/assets.h"
#include "shell/page_policy.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <regex>
#include <set>
#include <vector>

namespace {

using qf::shell::AssetSet;
using qf::shell::EmbeddedFile;

// A small set of our own: an entry page, a page reached without its ".html", a folder with its own
// index page, and a file whose name needs escaping.
class FixtureSet {
public:
    // The paths are listed in ascending byte order ("/about.html" before "/assets/", "b" being
    // less than "s"). Put a new one at its sorted place, so that the tests hold for a lookup that
    // searches by order too.
    FixtureSet()
    {
        add("/about.html", "about page");
        add("/assets/app-1.js", "console.log(1)");
        add("/docs/index.html", "docs index");
        add("/index.html", "<!doctype html>entry");
        add("/space name.txt", "spaced");
        // The entries are built after the last add, when the vectors no longer grow. An entry that
        // refers to a path or stream instead of copying it would dangle if a later push_back moved
        // the elements.
        for (size_t i = 0; i < m_paths.size(); ++i)
            m_files.push_back({ m_paths[i], m_streams[i], m_sizes[i] });
    }
    // Keep the fixture alive as long as the set: the bytes belong to the vectors here. The tests
    // hold it in a named local for that reason.
    AssetSet set() const { return AssetSet(m_files); }

private:
    void add(std::string path, std::string text)
    {
        // The buffer has room for the encoder's worst case plus a little, so even a text of a few
        // bytes, which grows when compressed, fits.
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
        size_t size = out.size();
        // The size argument works both ways: it goes in as the capacity of the buffer and comes
        // back as the number of bytes written, which the resize below cuts the buffer to.
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
            reinterpret_cast<std::uint8_t const*>(text.data()), &size, out.data());
        out.resize(size);
        m_paths.push_back(std::move(path));
        m_streams.push_back(std::move(out));
        // This is the length before compression, 10 for "about page". It is pushed together with
        // the path and the stream, so one index means the same file in the three vectors.
        m_sizes.push_back(text.size());
    }
    std::vector<std::string> m_paths;
    std::vector<std::vector<std::uint8_t>> m_streams;
    std::vector<size_t> m_sizes;
    std::vector<EmbeddedFile> m_files;
};

// The two markers in angle brackets keep "nothing resolved" apart from "resolved but not
// decodable". No fixture text equals either of them.
std::string body_of(AssetSet const& set, std::string_view request)
{
    auto resolved = set.resolve(request);
    if (!resolved.file)
        return "<none>";
    auto body = qf::shell::decode_file(*resolved.file);
    return body ? *body : "<damaged>";
}

TEST(AssetLookup, ResolvesRequestPathsByTheFallbackOrder)
{
    FixtureSet fixture;
    auto set = fixture.set();
    struct Case {
        std::string_view request, body;
    };
    Case const cases[] = {
        { "/", "<!doctype html>entry" }, { "", "<!doctype html>entry" },
        { "/index.html", "<!doctype html>entry" }, { "/assets/app-1.js", "console.log(1)" },
        { "/assets/app-1.js/", "console.log(1)" }, // one trailing slash is dropped
        { "/about", "about page" }, // + ".html"
        { "/docs", "docs index" }, // + "/index.html"
        { "/docs/", "docs index" }, { "/space%20name.txt", "spaced" }, // escapes decoded
        { "/settings/about", "<!doctype html>entry" }, // a route: the entry page
        { "/navigator", "<!doctype html>entry" },
        { "/%ff%fe", "<!doctype html>entry" }, // not UTF-8: replacement characters, no match
        { "/../index.html", "<!doctype html>entry" }, // no way out of the set
        { "/ASSETS/app-1.js", "<!doctype html>entry" }, // exact match only
    };
    for (auto const& c : cases)
        EXPECT_EQ(body_of(set, c.request), c.body) << c.request;
}

TEST(AssetLookup, MimeTypesFollowTheExtension)
{
    struct Case {
        std::string_view path, mime;
    };
    // The last row has a dot in the folder name only. Looking for the last dot of the whole path
    // would take "d/noext" as the extension; the name after the last slash has none, so the
    // general type applies.
    Case const cases[] = {
        { "/index.html", "text/html" },
        { "/assets/index-abc.js", "text/javascript" },
        { "/assets/index-abc.css", "text/css" },
        { "/logo.svg", "image/svg+xml" },
        { "/app-icon.png", "image/png" },
        { "/assets/data.bin", "application/octet-stream" },
        { "/assets.d/noext", "application/octet-stream" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(qf::shell::mime_type_for(c.path), c.mime) << c.path;
}

TEST(AssetLookup, PercentDecodingIsLossyForBadUtf8)
{
    EXPECT_EQ(qf::shell::percent_decode_lossy("a%20b"), "a b");
    // Three escapes make up one UTF-8 character here, so validity has to be judged on the decoded
    // bytes together and not escape by escape.
    EXPECT_EQ(qf::shell::percent_decode_lossy("%E2%82%AC"), "\xE2\x82\xAC");
    // The expected bytes are U+FFFD, the replacement character, in UTF-8. In the overlong case
    // below, each of the two bad bytes gets its own.
    EXPECT_EQ(qf::shell::percent_decode_lossy("%ff"), "\xEF\xBF\xBD");
    EXPECT_EQ(qf::shell::percent_decode_lossy("%C0%AF"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // overlong "/"
    // A percent sign without two hex digits after it is kept as it stands, both at the end of the
    // text and before other letters.
    EXPECT_EQ(qf::shell::percent_decode_lossy("100%"), "100%");
    EXPECT_EQ(qf::shell::percent_decode_lossy("%zz"), "%zz");
}

// The real build: every file decodes to its recorded size, and the entry page names only files that exist.
TEST(EmbeddedFrontEnd, ManifestDecodesAndTheEntryPageReferencesExistingFiles)
{
    auto const& set = qf::shell::embedded_assets();
    std::set<std::string> paths;
    for (auto const& file : qf::shell::embedded_files()) {
        auto body = qf::shell::decode_file(file);
        ASSERT_TRUE(body.has_value()) << file.path;
        EXPECT_EQ(body->size(), file.decoded_size) << file.path;
        paths.insert(std::string(file.path));
    }
    ASSERT_TRUE(paths.count("/index.html"));
    ASSERT_TRUE(paths.count("/app-icon.png"));

    auto entry = body_of(set, "/");
    EXPECT_NE(entry.find("id=\"app\""), std::string::npos);
    EXPECT_NE(entry.find("id=\"qfd-frame-boot\""), std::string::npos);
    // This matches only a script tag without attributes. The module script has attributes and is
    // counted further down.
    EXPECT_EQ(entry.find("<script>"), std::string::npos) << "no inline script: the policy forbids it";
    // The group takes only values that begin with a slash, so absolute URLs with a scheme and data
    // URIs are left out.
    std::regex reference(R"((?:src|href)="(/[^"]+)\")");
    int scripts = 0;
    // The iterator and its matches point into the entry string, which therefore has to be a named
    // local that outlives the loop.
    for (std::sregex_iterator it(entry.begin(), entry.end(), reference), end; it != end; ++it) {
        auto path = (*it)[1].str();
        EXPECT_TRUE(paths.count(path)) << path;
        auto resolved = set.resolve(path);
        ASSERT_NE(resolved.file, nullptr);
        // A non-null file proves little, because an unknown path resolves to the entry page.
        // Comparing the path shows that the fallback was not used.
        EXPECT_EQ(resolved.file->path, path);
        if (path.ends_with(".js")) {
            ++scripts;
            EXPECT_EQ(resolved.mime, "text/javascript");
        }
    }
    EXPECT_EQ(scripts, 1) << "the entry page loads one module script";
    EXPECT_EQ(set.resolve("/settings/about").file->path, "/index.html");
    EXPECT_EQ(set.resolve("/").mime, "text/html");
}

TEST(AssetLookup, EntryPageReferencesAreTheOwnPathsOfSrcAndHref)
{
    struct Case {
        std::string_view html;
        std::vector<std::string> paths;
    };
    // The expected lists are in order of appearance. A repeated path is listed once, and a name
    // that merely ends in "src", such as data-src, does not count.
    Case const cases[] = {
        { R"(<link rel="icon" href="/app-icon.png" /><script type="module" crossorigin src="/assets/index-a.js"></script>)"
          R"(<link rel="stylesheet" crossorigin href="/assets/index-b.css">)",
            { "/app-icon.png", "/assets/index-a.js", "/assets/index-b.css" } },
        { R"(<script src="/a.js"></script><script src="/a.js"></script>)", { "/a.js" } }, // once each
        { R"(<a href="https://example.org/x"></a><img data-src="/lazy.png"><img src="data:x">)", {} },
        { R"(<script src="/cut.js)", {} }, // no closing quote
        { "", {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(qf::shell::entry_page_references(c.html), c.paths) << c.html;
}

// The real build: the entry page and the files it names are prepared as they decode, and handed out once.
TEST(EmbeddedFrontEnd, PreparedFilesAreTheEntryPageAndItsFilesEachTakenOnce)
{
    auto const& set = qf::shell::embedded_assets();
    qf::shell::PreparedFiles prepared;
    prepared.prepare(set);
    // The page is taken first because its text tells which other paths must have been prepared.
    auto page = prepared.take("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, *qf::shell::decode_file(*set.find("/index.html")));
    auto references = qf::shell::entry_page_references(*page);
    ASSERT_FALSE(references.empty());
    for (auto const& path : references) {
        auto body = prepared.take(path);
        ASSERT_TRUE(body.has_value()) << path;
        EXPECT_EQ(*body, *qf::shell::decode_file(*set.find(path))) << path;
        // Taking a file removes it. This works for each reference only because the list has no
        // duplicates; a repeated path would already fail at the first take above.
        EXPECT_FALSE(prepared.take(path).has_value()) << path << " is handed out once";
    }
    EXPECT_FALSE(prepared.take("/index.html").has_value());

    qf::shell::PreparedFiles without_entry;
    // With an entry path that is not in the set, nothing is prepared, not even the real entry
    // page.
    without_entry.prepare(set, "/no-such-page.html");
    EXPECT_FALSE(without_entry.take("/index.html").has_value());
}

TEST(PagePolicy, OwnOriginAndOpenerScope)
{
    EXPECT_TRUE(qf::shell::is_own_page_uri("quenfold://app/index.html"));
    EXPECT_TRUE(qf::shell::is_own_page_uri("quenfold://app"));
    EXPECT_FALSE(qf::shell::is_own_page_uri("quenfold://app.evil/index.html"));
    EXPECT_FALSE(qf::shell::is_own_page_uri("quenfold://other/index.html"));
    EXPECT_FALSE(qf::shell::is_own_page_uri("https://app/index.html"));

    // The scheme is compared without regard to case, as the last address shows.
    for (auto url :
        { "https://example.org/x", "http://example.org", "mailto:a@b.c", "tel:+4912", "HTTPS://x.y" })
        EXPECT_TRUE(qf::shell::url_in_opener_scope(url)) << url;
    // "https:" has an allowed scheme but nothing after it, and is refused like the schemes that
    // are not on the list.
    for (auto url :
        { "file:///etc/passwd", "javascript:alert(1)", "ftp://x", "https:", "quenfold://app/", "" })
        EXPECT_FALSE(qf::shell::url_in_opener_scope(url)) << url;
}

} // namespace
