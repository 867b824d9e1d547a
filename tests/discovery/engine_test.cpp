/*
 * Runs searches against a real locate database built for a small file tree, first through the
 * engine in this process and then through the qfd-ipc program. The fixture makes the tree and its
 * database before each test. A session sends its request lines to one program process, so a later
 * line sees what an earlier one changed, while a second session shows what was saved to disk. The
 * last test points at a database that does not exist, to reach the fallback mode.
 */
#include "common/json_full.h"
#include "common/process.h"
#include "discovery/blacklist.h"
#include "discovery/engines.h"
#include "platform/platform_adapter.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using namespace qf::discovery;

// A locate database of a small tree, built by plocate's own updatedb, as the global search's engine.
class LocateDatabase : public qf::test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        m_tree = root() / "tree";
        // Five names in the tree hold "report" in some letter case: three .txt files, one .md file
        // and the folder reports. The counts in the tests below rest on this, so a new name with
        // that word changes them.
        qf::test::write_text(m_tree / "Projects" / "Report 2024.txt", "r");
        qf::test::write_text(m_tree / "Projects" / "report-draft.md", "d");
        qf::test::write_text(m_tree / "Private" / "report-secret.txt", "s");
        qf::test::write_text(m_tree
                / "\xC3\x9C"
                  "bersicht"
                / "-r report.txt",
            "o");
        std::filesystem::create_directories(m_tree / "reports");
        m_db = root() / "locate.db";
        qf::process::SpawnOptions options;
        // The empty prune lists override the machine's own updatedb settings, which could leave
        // the test tree out. Turning the visibility check off keeps the results independent of who
        // runs the test.
        options.argv = { "updatedb", "-U", m_tree.string(), "-o", m_db.string(), "--prunepaths", "",
            "--prunenames", "", "--prunefs", "", "-l", "no" };
        options.err = qf::process::Stdio::Pipe;
        auto built = qf::process::run(options);
        // A fatal failure here keeps the test body from running against a missing database.
        ASSERT_TRUE(built);
        ASSERT_TRUE(built->status.success()) << built->err;
    }

    // Runs request lines through one qfd-ipc process; one answer line each.
    std::vector<qf::Json> session(
        std::vector<std::string> const& lines, std::optional<std::filesystem::path> db)
    {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string(), "--lines" };
        if (db)
            options.env_set = { { "LOCATE_PATH", db->string() } };
        options.out = qf::process::Stdio::Pipe;
        qf::process::RunOptions run;
        std::string input;
        // Requests are separated by newlines, and the whole input is prepared before the process
        // starts.
        for (auto const& line : lines)
            input += line + "\n";
        run.input = input;
        run.timeout = std::chrono::seconds(60);
        auto out = qf::process::run(options, run);
        EXPECT_TRUE(out);
        std::vector<qf::Json> answers;
        std::string_view rest = out->out;
        // Takes one line at a time. On a last line without a newline, find gives npos, substr
        // still takes the rest, and the loop ends. Lines that are not JSON are skipped without a
        // word, so callers compare the number of answers before they index into them.
        while (!rest.empty()) {
            auto end = rest.find('\n');
            if (auto json = qf::parse_json(rest.substr(0, end)))
                answers.push_back(*json);
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        return answers;
    }

    std::filesystem::path m_tree;
    std::filesystem::path m_db;
};

// Here the engine runs inside the test process, so the variable has to be set in the test's own
// environment, and it is removed at the end so that later tests do not inherit it.
TEST_F(LocateDatabase, EngineFindsNamesCountsAllAndPages)
{
    ::setenv("LOCATE_PATH", m_db.c_str(), 1);
    auto engine = make_platform_engine(qf::platform::platform_adapter());
    // The platform engine goes by the kind Spotlight even with plocate behind it, and the commands
    // below report the same name.
    EXPECT_EQ(engine->kind(), DiscoveryEngineKind::Spotlight);
    ASSERT_TRUE(engine->status().available) << engine->status().detail;
    auto page = engine->query("REPORT", 1000, 0);
    ASSERT_TRUE(page) << page.error().message;
    // An upper-case query finds names in any case, and a folder counts as a match like a file.
    EXPECT_EQ(page->total_count, 5u);
    ASSERT_EQ(page->hits.size(), 5u);
    bool saw_dir = false;
    for (auto const& hit : page->hits) {
        EXPECT_TRUE(hit.path.starts_with(m_tree.string() + "/")) << hit.path;
        EXPECT_EQ(hit.path.substr(hit.path.rfind('/') + 1), hit.name);
        saw_dir = saw_dir || (hit.name == "reports" && hit.is_dir);
    }
    EXPECT_TRUE(saw_dir);

    // Every word must match; a word that looks like an option is still a word.
    auto both = engine->query("report txt", 10, 0);
    ASSERT_TRUE(both);
    // The words may stand in any place of the name: Report 2024.txt, report-secret.txt and -r
    // report.txt hold both, while report-draft.md lacks "txt".
    EXPECT_EQ(both->total_count, 3u);
    auto dash = engine->query("-r", 10, 0);
    ASSERT_TRUE(dash) << dash.error().message;
    ASSERT_EQ(dash->hits.size(), 1u);
    EXPECT_EQ(dash->hits[0].name, "-r report.txt");

    // Skipping 3 of the 5 matches leaves 2, which just fills the limit of 2. The total still
    // counts the matches before and after the page.
    auto second = engine->query("report", 2, 3);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->offset, 3u);
    EXPECT_EQ(second->total_count, 5u);
    EXPECT_EQ(second->hits.size(), 2u);
    // Finding nothing is a successful empty page and not an error, although locate itself exits
    // with a failure status then.
    auto none = engine->query("no-such-name", 10, 0);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_EQ(none->total_count, 0u);

    auto filtered = filter_hits_by_blacklist(
        qf::platform::platform_adapter(), page->hits, { (m_tree / "Private").string() + "/" });
    // The excluded folder is given with a trailing slash and still matches. Of the five hits only
    // report-secret.txt lies inside it, so four remain.
    EXPECT_EQ(filtered.size(), 4u);
    for (auto const& hit : filtered)
        EXPECT_EQ(hit.path.find("/Private/"), std::string::npos);

    ::unsetenv("LOCATE_PATH");
}

TEST_F(LocateDatabase, CommandsAnswerThroughTheDatabase)
{
    auto answers
        = session({ R"({"cmd":"discovery_status"})",
                      R"({"cmd":"discovery_search","args":{"query":"report","options":{"limit":2}}})",
                      R"({"cmd":"discovery_search","args":{"query":"report","options":null}})",
                      R"({"cmd":"discovery_estimate_count"})",
                      R"({"cmd":"discovery_set_fallback_enabled","args":{"enabled":true}})",
                      R"({"cmd":"discovery_search","args":{"query":"x","options":{"offset":null}}})" },
            m_db);
    ASSERT_EQ(answers.size(), 6u);
    auto status = answers[0]["ok"];
    EXPECT_EQ(qf::dump_compact(status),
        R"x({"everythingAvailable":true,"fallbackEnabled":false,"activeEngine":"spotlight","degraded":false,"detail":"plocate ()x"
            + m_db.string() + R"x()","indexState":"ready","estimatedItemCount":null,"blacklist":[]})x");
    auto limited = answers[1]["ok"];
    std::vector<std::string> order;
    for (auto const& [key, _] : limited.items())
        order.push_back(key);
    // The expected order is not alphabetical, so the reply must keep its keys in the order they
    // were added.
    EXPECT_EQ(order, (std::vector<std::string> { "query", "engine", "totalCount", "offset", "hits" }));
    EXPECT_EQ(limited["engine"], "spotlight");
    EXPECT_EQ(limited["totalCount"], 5);
    EXPECT_EQ(limited["hits"].size(), 2u);
    // Null options count as no options: the default limit of 100 lets the five hits through.
    EXPECT_EQ(answers[2]["ok"]["hits"].size(), 5u);
    EXPECT_EQ(answers[3]["ok"], nullptr); // the platform engine gives no estimate
    // Allowing the fallback changes the flag but does not push aside a platform engine that works.
    EXPECT_EQ(answers[4]["ok"]["activeEngine"], "spotlight");
    EXPECT_EQ(answers[4]["ok"]["fallbackEnabled"], true);
    EXPECT_TRUE(answers[5]["err"].get<std::string>().starts_with(
        "invalid args `options` for command `discovery_search`"))
        << answers[5];
}

TEST_F(LocateDatabase, ExclusionListIsSavedAndFiltersHits)
{
    // Dumping the path as JSON adds the quotes and escapes it needs to be spliced into the raw
    // request text.
    auto priv = qf::Json((m_tree / "Private").string() + "/").dump();
    auto answers = session(
        { R"({"cmd":"discovery_set_blacklist","args":{"paths":[)" + priv + "," + priv + R"(," "]}})",
            R"({"cmd":"discovery_search","args":{"query":"secret"}})",
            R"({"cmd":"discovery_search","args":{"query":"report"}})" },
        m_db);
    ASSERT_EQ(answers.size(), 3u);
    // The folder was sent twice with a trailing slash, along with a blank entry. One normalised
    // path comes back, and the same form is written to the settings file.
    EXPECT_EQ(answers[0]["ok"]["blacklist"], qf::Json::array({ (m_tree / "Private").string() }))
        << answers[0];
    EXPECT_EQ(answers[1]["ok"]["hits"].size(), 0u);
    EXPECT_EQ(answers[1]["ok"]["totalCount"], 1); // the engine's count ignores the exclusion list
    EXPECT_EQ(answers[2]["ok"]["hits"].size(), 4u);
    auto saved = qf::parse_json(qf::test::read_text(config_dir() / "settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(
        (*saved)["values"]["core.discoveryBlacklist"], qf::Json::array({ (m_tree / "Private").string() }));

    // A new process reads the saved list before its first search.
    auto later = session({ R"({"cmd":"discovery_status"})" }, m_db);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0]["ok"]["blacklist"], qf::Json::array({ (m_tree / "Private").string() }));
}

TEST_F(LocateDatabase, WithoutADatabaseTheBackupModeDecides)
{
    if (std::filesystem::exists("/var/lib/plocate/plocate.db"))
        GTEST_SKIP() << "this machine has a system locate database";
    auto answers
        = session({ R"({"cmd":"discovery_search","args":{"query":"report"}})",
                      R"({"cmd":"discovery_set_fallback_enabled","args":{"enabled":true}})",
                      R"({"cmd":"discovery_search","args":{"query":"report","options":{"offset":7}}})",
                      R"({"cmd":"discovery_estimate_count"})" },
            root() / "absent.db");
    ASSERT_EQ(answers.size(), 4u);
    // The search comes before the flag is switched on in the same session, so it must fail instead
    // of returning an empty list.
    EXPECT_EQ(answers[0]["err"], "Discovery unavailable: Spotlight is not running and fallback is disabled");
    EXPECT_EQ(answers[1]["ok"]["activeEngine"], "fallback");
    EXPECT_EQ(answers[1]["ok"]["indexState"], "degraded");
    EXPECT_TRUE(answers[1]["ok"]["detail"].get<std::string>().starts_with(
        "Spotlight unavailable; fallback index stub active (degraded). No locate database"));
    // The fallback finds nothing but still answers with a full reply that repeats the requested
    // offset.
    EXPECT_EQ(qf::dump_compact(answers[2]["ok"]),
        R"({"query":"report","engine":"fallback","totalCount":0,"offset":7,"hits":[]})");
    EXPECT_EQ(answers[3]["ok"], nullptr);
}

} // namespace
