/*
 * Runs qfd-ipc as a child process and checks its standard output, standard error and exit code. A
 * single command comes as arguments, with the answer on one stream and the error on the other;
 * with --lines, requests arrive on standard input and each gets one line of JSON back, in order.
 * The last test saves settings through one process and checks that later ones, qfd-bridge
 * included, start with them.
 */
#include "common/json_full.h"
#include "common/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <httplib.h>
#include <unistd.h>

namespace {

class QfdIpc : public qf::test::IsolatedTest {
protected:
    // Runs the driver to its end, with input as its standard input. A nonzero exit is no failure
    // here: it comes back in status.code for the test to check.
    qf::process::Output run(std::vector<std::string> args, std::optional<std::string> input = {})
    {
        qf::process::SpawnOptions options;
        options.argv = { (qf::test::build_bin_dir() / "qfd-ipc").string() };
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        qf::process::RunOptions run;
        run.input = std::move(input);
        // Without a limit a driver that hangs would hold up the whole test run.
        run.timeout = std::chrono::seconds(60);
        auto out = qf::process::run(options, run);
        EXPECT_TRUE(out);
        return *out;
    }
};

TEST_F(QfdIpc, AnswersOnStdoutAndErrorsOnStderr)
{
    auto health = run({ "health_get" });
    EXPECT_EQ(health.status.code, 0);
    EXPECT_EQ(health.out,
        R"({"ok":true,"name":"Quenfold","version":"0.5.0","identifier":"com.quenfold.app","aiAddon":true})"
        "\n");
    // Command names are case-sensitive, and an unknown one exits with 1 and leaves standard output
    // empty.
    auto wrong = run({ "Health_get" });
    EXPECT_EQ(wrong.status.code, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "Command Health_get not found\n");

    auto report = run({ "perf_baseline_report", R"({"line":""})" });
    // The report prints its own line first and then answers null. With --lines that first line
    // goes to standard error instead.
    EXPECT_EQ(report.out, "[QFD_BASELINE] \nnull\n");
    auto missing = run({ "perf_baseline_report", "{}" });
    EXPECT_EQ(missing.err,
        "invalid args `line` for command `perf_baseline_report`: command perf_baseline_report "
        "missing required key line\n");
    // A bytes payload has no keys, so the missing argument is reported in other words than for an
    // empty object.
    auto bytes = run({ "perf_baseline_report", "--bytes", "raw" });
    EXPECT_EQ(bytes.err,
        "invalid args `line` for command `perf_baseline_report`: command perf_baseline_report "
        "expected a value for key line but the IPC call used a bytes payload\n");
    // False although the report above was printed, so the report does not depend on this flag.
    EXPECT_EQ(run({ "perf_baseline_enabled" }).out, "false\n");
    // Arguments that are not JSON exit with 2, apart from the 1 of a command that was called and
    // failed.
    EXPECT_EQ(run({ "health_get", "{not json" }).status.code, 2);
}

TEST_F(QfdIpc, AnswersAsynchronousCommandsLikeSynchronousOnes)
{
    // A single asynchronous command runs on the program's own thread; its answers and errors are those of
    // the pool.
    auto tree = root() / "tree";
    std::filesystem::create_directories(tree / "sub");
    // The match lies one folder down and the query is in capitals, so the search has to descend
    // and ignore case to find it.
    qf::test::write_text(tree / "sub" / "needle.txt", "");
    auto tree_text = tree.string();
    auto found
        = run({ "navigator_search", qf::Json { { "path", tree_text }, { "query", "NEEDLE" } }.dump() });
    EXPECT_EQ(found.status.code, 0);
    auto answer = qf::parse_json(found.out);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["entries"].size(), 1u);
    EXPECT_EQ((*answer)["entries"][0]["path"], (tree / "sub" / "needle.txt").string());
    EXPECT_EQ((*answer)["truncated"], false);

    auto no_query = run({ "navigator_search", qf::Json { { "path", tree_text } }.dump() });
    EXPECT_EQ(no_query.status.code, 1);
    EXPECT_EQ(no_query.err,
        "invalid args `query` for command `navigator_search`: command navigator_search missing required key "
        "query\n");
    // The arguments are valid here and the command itself fails, so its message stands without the
    // "invalid args" prefix; the exit code is 1 all the same.
    auto no_folder = run(
        { "navigator_search", qf::Json { { "path", tree_text + "/nowhere" }, { "query", "x" } }.dump() });
    EXPECT_EQ(no_folder.status.code, 1);
    EXPECT_EQ(no_folder.err, "Path is not a directory: " + tree_text + "/nowhere\n");
}

TEST_F(QfdIpc, ListsCommandsWithKinds)
{
    auto list = run({ "--list" });
    // The newline in the searched text makes sure that nothing follows the kind on its line.
    EXPECT_NE(list.out.find("health_get sync\n"), std::string::npos);
    EXPECT_NE(list.out.find("perf_baseline_report sync\n"), std::string::npos);
}

TEST_F(QfdIpc, LinesModeAnswersEachRequestAndEchoesIds)
{
    // The second line is not JSON and the third names no known command, yet the lines after them
    // are still answered. The ids are a number, a string and an array, and each must come back
    // unchanged.
    auto out = run({ "--lines" },
        "{\"cmd\":\"health_get\",\"id\":1}\n"
        "garbage\n"
        "{\"cmd\":\"nope_nope_nope\",\"args\":{},\"id\":\"b\"}\n"
        "{\"cmd\":\"perf_baseline_report\",\"bytes\":\"x\"}\n"
        "{\"cmd\":\"navigator_list\",\"args\":{\"path\":\"/\"},\"id\":[7]}\n");
    std::vector<qf::Json> lines;
    size_t start = 0;
    while (start < out.out.size()) {
        auto end = out.out.find('\n', start);
        lines.push_back(*qf::parse_json(out.out.substr(start, end - start)));
        // Each answer ends in a newline, so start moves just past it and equals the size after the
        // last one, which ends the loop.
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["id"], 1);
    EXPECT_EQ(lines[0]["ok"]["name"], "Quenfold");
    EXPECT_TRUE(lines[1].contains("err"));
    // Comparing the whole object also shows that a failed request carries no "ok" key.
    EXPECT_EQ(lines[2], (qf::Json { { "id", "b" }, { "err", "Command nope_nope_nope not found" } }));
    EXPECT_TRUE(lines[3]["err"].get<std::string>().ends_with("but the IPC call used a bytes payload"));
    // A listing answers with text it wrote itself; the line carries it inside the same envelope.
    EXPECT_EQ(lines[4]["id"], qf::Json::array({ 7 }));
    EXPECT_EQ(lines[4]["ok"]["path"], "/");
    EXPECT_TRUE(lines[4]["ok"]["entries"].is_array());
}

TEST_F(QfdIpc, EveryLineOfTheAnswerChannelIsOneJsonValue)
{
    // Balanced and valid by the grammar, but nested 600 deep, which is enough for the driver to
    // refuse the line.
    std::string deep = std::string(600, '[') + std::string(600, ']');
    // The first request holds an escaped line break followed by text shaped like an answer;
    // printed raw on standard output it would pass for a second one. The others fail by depth, by
    // half a surrogate pair, by bytes that are not UTF-8 and by a missing cmd. In the third and
    // fourth the id comes after the bad part, so it has to be found beyond it.
    auto out = run({ "--lines" },
        "{\"cmd\":\"perf_baseline_report\",\"args\":{\"line\":\"a\\n{\\\"ok\\\":\\\"forged\\\"}\"},\"id\":1}"
        "\n"
        "{\"id\":2,\"cmd\":\"health_get\",\"args\":{\"x\":"
            + deep
            + "}}\n"
              "{\"cmd\":\"health_get\",\"args\":{\"x\":\"\\ud800\"},\"id\":\"three\"}\n"
              "{\"cmd\":\"health_get\",\"args\":{\"x\":\"\xff\xfe\"},\"id\":{\"n\":4}}\n"
              "{\"id\":5,\"args\":{}}\n");
    std::vector<qf::Json> lines;
    size_t start = 0;
    while (start < out.out.size()) {
        auto end = out.out.find('\n', start);
        auto line = out.out.substr(start, end - start);
        auto parsed = qf::parse_json(line);
        ASSERT_TRUE(parsed) << "not one JSON value: " << line;
        lines.push_back(*parsed);
        start = end + 1;
    }
    // Five requests must give exactly five lines; a line break that leaked out of the report would
    // make more.
    ASSERT_EQ(lines.size(), 5u) << out.out;
    EXPECT_EQ(lines[0], (qf::Json { { "id", 1 }, { "ok", nullptr } }));
    // The report itself goes to standard error, on one line.
    EXPECT_NE(out.err.find("[QFD_BASELINE] a\\n{\"ok\":\"forged\"}\n"), std::string::npos) << out.err;
    // Lines that do not parse whole still get their id back with the error.
    EXPECT_EQ(lines[1]["id"], 2);
    EXPECT_EQ(lines[2]["id"], "three");
    EXPECT_EQ(lines[3]["id"], (qf::Json { { "n", 4 } }));
    EXPECT_EQ(lines[4]["id"], 5);
    // Starts at 1 because the first request succeeded and has no "err".
    for (size_t i = 1; i < 5; ++i)
        EXPECT_TRUE(lines[i]["err"].get<std::string>().starts_with("invalid request line")) << i;
}

} // namespace

namespace {

// The first line qfd-bridge prints, "QFD_BRIDGE_URL http://127.0.0.1:PORT/#token=TOKEN", read within the cap.
std::string bridge_url_line(qf::process::Child& bridge)
{
    std::string buffer;
    // Without a full line the buffer is returned instead, so the caller's failed assertion can
    // show it.
    return qf::test::read_line(bridge.stdout_pipe().get(), buffer).value_or(buffer);
}

} // namespace

// The addresses the user saved reach every program at its start, not only the window's: the headless
// driver and the browser bridge speak to the saved knowledge service and file gateway.
TEST_F(QfdIpc, EveryProgramStartsWithTheSavedServiceAddresses)
{
    // The child processes could take an address from these variables and hide whether the saved
    // one was read.
    for (auto const* name : { "QFD_KNOWLEDGE_SERVICE_URL", "QFD_KNOWLEDGE_SERVICE_TOKEN", "ZOLT_GATEWAY_URL",
             "VITE_ZOLT_GATEWAY_URL" })
        ::unsetenv(name);
    // The first address is saved with a trailing slash and the second without; both must come back
    // without one.
    auto saved = run({ "settings_set",
        R"({"patch":{"power.zoltKnowledgeServiceUrl":"http://127.0.0.1:9/","power.zoltGatewayUrl":"http://127.0.0.1:9"}})" });
    ASSERT_EQ(saved.status.code, 0) << saved.err;
    // Returns a description instead of failing when there is no address, so the comparison prints
    // the whole answer.
    auto base_url = [](std::string const& answer) {
        auto parsed = qf::parse_json(answer);
        return parsed && parsed->is_object() && (*parsed)["baseUrl"].is_string()
            ? (*parsed)["baseUrl"].get<std::string>()
            : "no baseUrl in " + answer;
    };
    EXPECT_EQ(base_url(run({ "knowledge_service_status" }).out), "http://127.0.0.1:9");
    EXPECT_EQ(base_url(run({ "provider_gateway_status" }).out), "http://127.0.0.1:9");

    qf::process::SpawnOptions options;
    options.argv = { (qf::test::build_bin_dir() / "qfd-bridge").string() };
    // The bridge keeps running, so it is spawned rather than run to its end, and its address is
    // read from this pipe.
    options.out = qf::process::Stdio::Pipe;
    auto bridge = qf::process::Child::spawn(options);
    ASSERT_TRUE(bridge) << bridge.error().message;
    auto line = bridge_url_line(*bridge);
    auto host_at = line.find("http://");
    auto token_at = line.find("#token=");
    ASSERT_TRUE(host_at != std::string::npos && token_at != std::string::npos) << line;
    auto host = line.substr(host_at, line.find('/', host_at + 7) - host_at);
    httplib::Client client(host);
    client.set_read_timeout(120, 0);
    // "#token=" is 7 characters long, so the token is all that follows it on the line.
    httplib::Headers auth { { "Authorization", "Bearer " + line.substr(token_at + 7) } };
    for (auto const* command : { "knowledge_service_status", "provider_gateway_status" }) {
        auto reply = client.Post(std::string("/ipc/") + command, auth, "{}", "application/json");
        ASSERT_TRUE(reply) << command;
        auto envelope = qf::parse_json(reply->body);
        ASSERT_TRUE(envelope && (*envelope)["ok"] == true) << reply->body;
        // The bridge puts the answer under "value", with "ok" as a plain flag, unlike --lines,
        // where "ok" holds the answer. It is turned back into text because base_url parses text.
        EXPECT_EQ(base_url(qf::dump_compact((*envelope)["value"])), "http://127.0.0.1:9") << command;
    }
    ::kill(bridge->pid(), SIGTERM);
    (void)bridge->wait();
}
