/*
 * Runs the knowledge service commands through the program's command dispatch and compares both the
 * answer text and the request body the fake server received. Three stages are covered: arguments
 * are normalised or refused before anything is sent, replies are decoded strictly into fixed
 * records, and failures come back as code, reason and status. Vault copying is also called
 * directly, with a recording clipboard, to reach its failure paths. The fixture resets the
 * process-wide address and token before each test, and tests use the server's request log to prove
 * that a refused call sent nothing.
 */
#include "app/services.h"
#include "command_call.h"
#include "common/json_full.h"
#include "fake_service.h"
#include "ipc/answer_text.h"
#include "knowledge_service/client.h"
#include "knowledge_service/records.h"
#include "knowledge_service/service.h"
#include "platform/http_client.h"
#include "platform/shell_clipboard.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qf::knowledge_service {

namespace {

platform::HostHttpClient const HTTP; // the program's client
// The address the program's commands use, so the direct calls and the commands go to one place.
knowledge_service::ServiceAddress& program_address() { return app::services().knowledge_address; }

using test::FakeKnowledgeService;

std::string const ENTRY = "[REDACTED:prod_db:0123abcd]";

// Each test gets its own server and request log, while the address object is shared by the whole
// process and has to be reset.
class KnowledgeCommands : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        ::unsetenv("QFD_KNOWLEDGE_SERVICE_TOKEN");
        // Some tests leave a token override in place, SecretsStayOutOfErrorsAndCopyAnswers among
        // them; without this reset it would reach later tests.
        program_address().set_overrides(std::nullopt, std::nullopt);
        ::setenv("QFD_KNOWLEDGE_SERVICE_URL", service.base_url().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QFD_KNOWLEDGE_SERVICE_URL"); }

    // The answer as compact JSON, the rejection record as JSON, or "ERR: " and an argument error's text.
    std::string run(std::string const& command, Json args = Json::object())
    {
        // Three outcomes are folded into one string so a test can compare any of them with a
        // literal. An argument error arrives as a bare JSON string and gets the "ERR: " mark,
        // while a rejection is an object and is dumped as it is.
        auto answer = test::call(command, std::move(args));
        if (answer)
            return ipc::answer_text(*answer); // as every transport writes it
        auto value = ipc::error_value(answer.error());
        return value.is_string() ? "ERR: " + value.get<std::string>() : dump_compact(value);
    }
    // Parses the newest logged request. With an empty log it records a failure and returns null
    // instead of reading past the end.
    Json last_body()
    {
        auto seen = service.seen();
        EXPECT_FALSE(seen.empty());
        return seen.empty() ? Json() : Json::parse(seen.back().body);
    }

    FakeKnowledgeService service;
};

// The query loses outer whitespace but keeps inner spaces. A missing or null topk becomes 12 and
// other values are held to 1..50, so 0 gives 1 and 51 gives 50. Only the exact text "file" is sent
// as dedup; "File", " file" and "" are left out of the body without an error.
TEST_F(KnowledgeCommands, SearchNormalisesQueryCountAndDedup)
{
    service.reply_json("/search", R"({"hits":[]})");
    struct Case {
        Json args;
        char const* body;
    };
    for (auto const& c : {
             Case { { { "query", "  two  words\t" } }, R"({"query":"two  words","topk":12})" },
             Case { { { "query", "q" }, { "topk", nullptr }, { "dedup", nullptr } },
                 R"({"query":"q","topk":12})" },
             Case { { { "query", "q" }, { "topk", 0 } }, R"({"query":"q","topk":1})" },
             Case { { { "query", "q" }, { "topk", 7 } }, R"({"query":"q","topk":7})" },
             Case { { { "query", "q" }, { "topk", 50 } }, R"({"query":"q","topk":50})" },
             Case { { { "query", "q" }, { "topk", 51 } }, R"({"query":"q","topk":50})" },
             Case { { { "query", "q" }, { "topk", 4294967295u } }, R"({"query":"q","topk":50})" },
             Case { { { "query", "q" }, { "dedup", "file" } }, R"({"dedup":"file","query":"q","topk":12})" },
             Case { { { "query", "q" }, { "dedup", "File" } }, R"({"query":"q","topk":12})" },
             Case { { { "query", "q" }, { "dedup", " file" } }, R"({"query":"q","topk":12})" },
             Case { { { "query", "q" }, { "dedup", "" } }, R"({"query":"q","topk":12})" },
         }) {
        // The reply has only "hits", so the other fields show their defaults: an empty refs list,
        // a total of 0 and nulls.
        EXPECT_EQ(run("knowledge_service_search", c.args),
            R"({"hits":[],"refs":[],"total":0,"mode":null,"index":null,"root":null})");
        EXPECT_EQ(dump_compact(last_body()), c.body) << dump_compact(c.args);
    }
    // Empties the log, so the check below covers the blank query alone.
    service.forget();
    // The last three bytes are U+3000, the ideographic space, so trimming covers Unicode
    // whitespace too. A blank query gets an empty result without a request.
    EXPECT_EQ(run("knowledge_service_search", { { "query", " \t\n\xE3\x80\x80" } }),
        R"({"hits":[],"refs":[],"total":0,"mode":null,"index":null,"root":null})");
    EXPECT_TRUE(service.seen().empty());

    // Clamping applies only to values that fit an unsigned 32-bit integer: 4294967295 above became
    // 50, while 4294967296, -1 and 1.5 are argument errors. So are a non-string query or dedup and
    // a missing query.
    for (auto const& bad : { Json { { "query", "q" }, { "topk", -1 } },
             Json { { "query", "q" }, { "topk", 1.5 } }, Json { { "query", "q" }, { "topk", 4294967296u } },
             Json { { "query", 3 } }, Json { { "query", "q" }, { "dedup", 1 } }, Json::object() }) {
        auto text = run("knowledge_service_search", bad);
        EXPECT_EQ(text.rfind("ERR: invalid args `", 0), 0u) << text;
        EXPECT_NE(text.find("for command `knowledge_service_search`"), std::string::npos) << text;
    }
    // None of the refused calls reached the server; the log has been empty since the blank query.
    EXPECT_TRUE(service.seen().empty());
}

// Valid JSON of the wrong shape is refused as a whole instead of being answered in part.
TEST_F(KnowledgeCommands, SearchAnswersTheDecodedRecordOrBadResponse)
{
    // The fields of a valid hit without braces, so that a case can append more fields before
    // closing the object.
    std::string hit = R"("path":"notes/a.md","title":"A","line":3,"lines":"3-4","score":3,"snippet":"s")";
    // Exact compares the whole answer, Contains looks for a fragment, and Refused checks the start
    // of the error record and its status.
    enum class Want { Exact, Contains, Refused };
    struct Case {
        std::string reply;
        std::string answer;
        Want want { Want::Exact };
    };
    // The detail after the colon is left open, except in the case that pins the missing "title".
    std::string bad = R"({"code":"bad_response","reason":"unexpected /search payload: )";
    // Unknown fields are dropped, and an integer score of 3 is written as 3.0. Absent lists become
    // [], but an explicit null for hits, refs or total is refused, while index and mode accept
    // null. The 0.25 case appends a second "score" to a hit that already has 3, and the later one
    // wins. Negative or fractional line numbers and a total of 4294967296 do not fit their
    // unsigned fields.
    for (auto const& c :
        {
            Case { "{" + std::string(R"("hits":[{)") + hit
                    + R"(,"extra":1}],"x":{"y":2},"total":1,"mode":"bm25",)"
                    + R"("index":{"root":"/kb","docs":4,"chunks":9,"more":0},"root":"/kb","refs":[{"kind":"k","key":"x","display":"X","z":0}]})",
                R"({"hits":[{"path":"notes/a.md","title":"A","line":3,"lines":"3-4","score":3.0,"snippet":"s","refs":[]}],)"
                R"("refs":[{"kind":"k","key":"x","display":"X"}],"total":1,"mode":"bm25","index":{"root":"/kb","docs":4,"chunks":9},"root":"/kb"})" },
            Case { R"({"index":{}})",
                R"({"hits":[],"refs":[],"total":0,"mode":null,"index":{"root":null,"docs":null,"chunks":null},"root":null})" },
            Case { R"({"index":null,"mode":null})",
                R"({"hits":[],"refs":[],"total":0,"mode":null,"index":null,"root":null})" },
            Case { "{" + std::string(R"("hits":[{)") + hit + R"(,"score":0.25}]})", "\"score\":0.25",
                Want::Contains },
            Case { "{" + std::string(R"("hits":[{)") + hit + R"(,"refs":null}]})", bad, Want::Refused },
            Case { R"({"hits":[{"path":"a","line":1,"lines":"1","score":1,"snippet":""}]})",
                bad + "missing field `title`", Want::Refused },
            Case { R"({"hits":[{"path":"a","title":"t","line":1.5,"lines":"1","score":1,"snippet":""}]})",
                bad, Want::Refused },
            Case { R"({"hits":[{"path":"a","title":"t","line":-1,"lines":"1","score":1,"snippet":""}]})", bad,
                Want::Refused },
            Case { R"({"hits":[{"path":"a","title":"t","line":1,"lines":"1","score":"1","snippet":""}]})",
                bad, Want::Refused },
            Case { R"({"total":null})", bad, Want::Refused },
            Case { R"({"total":4294967296})", bad, Want::Refused },
            Case { R"({"hits":null})", bad, Want::Refused },
            Case { R"({"index":{"docs":-1}})", bad, Want::Refused },
            Case { R"("text")", bad, Want::Refused },
            Case { "12", bad, Want::Refused },
        }) {
        service.reply_json("/search", c.reply);
        auto text = run("knowledge_service_search", { { "query", "q" } });
        if (c.want == Want::Exact) {
            EXPECT_EQ(text, c.answer) << c.reply;
        } else if (c.want == Want::Contains) {
            EXPECT_NE(text.find(c.answer), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.rfind(c.answer, 0), 0u) << c.reply << " -> " << text;
            // The HTTP exchange itself succeeded, so the record has status 0; a body that is not
            // JSON at all keeps the HTTP status instead.
            EXPECT_NE(text.find(R"("status":0})"), std::string::npos) << text;
        }
    }
    // Service errors pass unchanged.
    service.reply_json("/search", R"({"code":"rate_limited","reason":"slow down"})", 429);
    EXPECT_EQ(run("knowledge_service_search", { { "query", "q" } }),
        R"({"code":"rate_limited","reason":"slow down","status":429})");
}

// A refused path must produce the fixed error and leave the log empty; an accepted one must arrive
// at the server as written.
TEST_F(KnowledgeCommands, DocumentPathsAreCheckedBeforeAnythingIsSent)
{
    service.reply_json("/doc", R"({"path":"svc/name.md","content":"# hi"})");
    std::string invalid
        = R"({"code":"invalid_path","reason":"path 必须是索引根内的相对路径（不含 .. / 盘符 / 绝对路径）","status":400})";
    // "é" takes two bytes, so one more "a" makes 1,024 and passes, while one more "é" makes 1,025
    // and fails with only 1,023 characters: the limit counts bytes.
    std::string long_ok = std::string(1021, 'a') + "é"; // 1,023 bytes
    struct Case {
        std::string path;
        bool passes;
    };
    // Both slashes separate components, and only a component that is exactly ".." is refused, so
    // "a/.../b.md" and "..a/b.." pass. A leading slash or backslash and a colon anywhere are
    // refused, which covers drive letters. The NUL case passes its length explicitly, because the
    // literal would otherwise end at "a".
    for (auto const& c : {
             Case { "", false },
             Case { " \t ", false },
             Case { std::string(1024, 'a'), true },
             Case { std::string(1025, 'a'), false },
             Case { long_ok + "a", true },
             Case { long_ok + "é", false },
             Case { std::string("a\0b", 3), false },
             Case { "/etc/passwd", false },
             Case { "\\share\\x", false },
             Case { "C:\\kb\\a.md", false },
             Case { "c:a.md", false },
             Case { "notes/a:b.md", false },
             Case { "../a.md", false },
             Case { "a/../b.md", false },
             Case { "a\\..\\b", false },
             Case { "a/..", false },
             Case { "..", false },
             Case { "a/.../b.md", true },
             Case { "..a/b..", true },
             Case { "a/./b//c/", true },
             Case { "notes\\day/a.md", true },
         }) {
        // Clears the previous case's request, which would otherwise break the empty-log check of a
        // refused path.
        service.forget();
        auto text = run("knowledge_service_read_doc", { { "path", c.path } });
        if (c.passes) {
            // The path in the answer is the one the service returned, not the one asked for. A
            // missing "ok" reads as false and a missing root as null.
            EXPECT_EQ(text, R"({"ok":false,"path":"svc/name.md","root":null,"content":"# hi"})") << c.path;
            // Accepted paths are not rewritten: doubled slashes, "./" and backslashes go out
            // unchanged.
            EXPECT_EQ(last_body(), (Json { { "path", c.path } })) << c.path;
        } else {
            EXPECT_EQ(text, invalid) << c.path;
            EXPECT_TRUE(service.seen().empty()) << c.path;
        }
    }
    // Outer whitespace is the one thing removed before sending.
    run("knowledge_service_read_doc", { { "path", "  notes/a.md \n" } });
    EXPECT_EQ(last_body(), (Json { { "path", "notes/a.md" } }));

    service.reply_json("/doc", R"({"ok":true,"path":"p","root":"/kb","content":"c","size":3})");
    EXPECT_EQ(run("knowledge_service_read_doc", { { "path", "p" } }),
        R"({"ok":true,"path":"p","root":"/kb","content":"c"})");
    // In turn: no content, "ok" as a string, "ok" as null, and an array instead of an object.
    // Leaving "ok" out is allowed, as shown above, but a null is not.
    for (auto const* reply : { R"({"ok":true,"path":"p"})", R"({"ok":"yes","path":"p","content":""})",
             R"({"ok":null,"path":"p","content":""})", "[]" }) {
        service.reply_json("/doc", reply);
        EXPECT_EQ(run("knowledge_service_read_doc", { { "path", "p" } })
                      .rfind(R"({"code":"bad_response","reason":"unexpected /doc payload: )", 0),
            0u)
            << reply;
    }
    service.reply_json("/doc", R"({"code":"doc_not_found","reason":"gone"})", 404);
    EXPECT_EQ(run("knowledge_service_read_doc", { { "path", "p" } }),
        R"({"code":"doc_not_found","reason":"gone","status":404})");
    // A path of the wrong type fails while arguments are read, so it gives an argument error and
    // not the invalid_path record.
    EXPECT_EQ(run("knowledge_service_read_doc", { { "path", 4 } }).rfind("ERR: invalid args `path`", 0), 0u);
}

// Confirmation is checked on this side, before any request. With it, ttl defaults to 600 seconds
// and is held to 1..3600.
TEST_F(KnowledgeCommands, UnlockNeedsConfirmationAndClampsTheWindow)
{
    service.reply_json("/vault/unlock",
        R"({"ok":true,"window":{"active":true,"expiresAt":"t","scope":["a"],"by":"me"},"mapExists":false})");
    // Missing, null and ordinary ttl values all lead to the same refusal, so a valid ttl does not
    // stand in for the confirmation.
    for (auto const& ttl : { std::optional<Json>(), std::optional<Json>(nullptr), std::optional<Json>(5) }) {
        Json args = { { "confirm", false } };
        if (ttl)
            args["ttl"] = *ttl;
        EXPECT_EQ(run("knowledge_service_unlock", args),
            R"({"code":"confirm_required","reason":"unlock 必须经用户确认（confirm=true）","status":400})");
    }
    EXPECT_TRUE(service.seen().empty());
    struct Case {
        std::optional<Json> ttl;
        int sent;
    };
    // 0 is raised to 1 and 86400 lowered to 3600; null counts as missing and gives 600.
    for (auto const& c : { Case { std::nullopt, 600 }, Case { Json(nullptr), 600 }, Case { Json(0), 1 },
             Case { Json(3600), 3600 }, Case { Json(86400), 3600 }, Case { Json(42), 42 } }) {
        Json args = { { "confirm", true } };
        if (c.ttl)
            args["ttl"] = *c.ttl;
        EXPECT_EQ(run("knowledge_service_unlock", args),
            R"({"ok":true,"window":{"active":true,"expiresAt":"t","scope":["a"],"by":"me"},"mapExists":false})");
        // The confirmation travels with the request too, next to the adjusted ttl.
        EXPECT_EQ(last_body(), (Json { { "confirm", true }, { "ttl", c.sent } }));
    }
    // Values that are not unsigned 32-bit integers are refused instead of clamped, as with topk in
    // the search command.
    for (auto const& bad : { Json(-1), Json(1.5), Json(4294967296u), Json("10") }) {
        EXPECT_EQ(run("knowledge_service_unlock", { { "ttl", bad }, { "confirm", true } })
                      .rfind("ERR: invalid args `ttl`", 0),
            0u);
    }
    // ttl is read before confirm.
    EXPECT_EQ(run("knowledge_service_unlock", { { "ttl", -1 } }).rfind("ERR: invalid args `ttl`", 0), 0u);
    // A missing ttl is acceptable, so the first complaint is about confirm, which has no default.
    EXPECT_EQ(run("knowledge_service_unlock", Json::object()).rfind("ERR: invalid args `confirm`", 0), 0u);
}

// The same reading rules are checked on the status and lock replies, with the error naming the
// path that was called.
TEST_F(KnowledgeCommands, VaultRepliesAreReadStrictly)
{
    struct Case {
        char const* reply;
        char const* answer; // null: bad_response
    };
    // Leaving a field out and sending null differ: a missing "ok" reads as false, but a null one
    // is refused. window and mapExists may be null. A window that is present must have a boolean
    // "active", while its other fields default to null, and a scope with one non-string element
    // spoils the whole reply.
    for (auto const& c :
        {
            Case { R"({"ok":true})", R"({"ok":true,"window":null,"mapExists":null})" },
            Case { R"({"window":null,"mapExists":null,"x":1})",
                R"({"ok":false,"window":null,"mapExists":null})" },
            Case { R"({"ok":true,"window":{"active":false}})",
                R"({"ok":true,"window":{"active":false,"expiresAt":null,"scope":null,"by":null},"mapExists":null})" },
            Case { R"({"ok":true,"window":{"expiresAt":"t"}})", nullptr },
            Case { R"({"ok":"true"})", nullptr },
            Case { R"({"ok":null})", nullptr },
            Case { R"({"window":{"active":null}})", nullptr },
            Case { R"({"window":{"active":true,"scope":["a",1]}})", nullptr },
            Case { R"({"mapExists":1})", nullptr },
            Case { "[]", nullptr },
        }) {
        service.reply_json("/vault/status", c.reply);
        auto text = run("knowledge_service_vault_status");
        if (c.answer)
            EXPECT_EQ(text, c.answer) << c.reply;
        else
            EXPECT_EQ(
                text.rfind(R"({"code":"bad_response","reason":"unexpected /vault/status payload: )", 0), 0u)
                << c.reply << " -> " << text;
    }
    // Commands without arguments still send an empty object as their body.
    EXPECT_EQ(dump_compact(last_body()), "{}");
    // An empty window lacks "active", so the lock reply is refused even though "ok" is true.
    service.reply_json("/vault/lock", R"({"ok":true,"window":{}})");
    EXPECT_EQ(run("knowledge_service_lock")
                  .rfind(R"({"code":"bad_response","reason":"unexpected /vault/lock payload: )", 0),
        0u);
    service.reply_json("/vault/lock", R"({"ok":true,"window":{"active":false}})");
    EXPECT_EQ(run("knowledge_service_lock"),
        R"({"ok":true,"window":{"active":false,"expiresAt":null,"scope":null,"by":null},"mapExists":null})");
}

// First the pattern check alone, then the two commands that depend on it.
TEST_F(KnowledgeCommands, OnlyPlaceholdersAreRevealed)
{
    struct Case {
        std::string text;
        bool entry;
    };
    // The whole text must match, so a single space on either side fails. The label needs at least
    // one character from letters, digits, "-" and "_", and the hash is exactly eight lowercase hex
    // digits: seven, nine or uppercase ones are refused.
    for (auto const& c : {
             Case { ENTRY, true },
             Case { "[REDACTED:a-B_9:ffffffff]", true },
             Case { "[REDACTED:x:0123ABCD]", false },
             Case { "[REDACTED:x:0123abc]", false },
             Case { "[REDACTED:x:0123abcde]", false },
             Case { "[REDACTED::0123abcd]", false },
             Case { "[REDACTED:a.b:0123abcd]", false },
             Case { "[REDACTED:a b:0123abcd]", false },
             Case { " " + ENTRY, false },
             Case { ENTRY + " ", false },
             Case { "[vault:prod_db:0123abcd]", false },
             Case { "[REDACTED:a:b:0123abcd]", false },
         }) {
        EXPECT_EQ(is_vault_entry(c.text), c.entry) << c.text;
    }
    auto invalid
        = R"({"code":"invalid_entry","reason":"entry 必须形如 [REDACTED:<label>:<hash8>]","status":400})";
    EXPECT_EQ(run("knowledge_service_reveal", { { "entry", "[vault:prod_db:0123abcd]" } }), invalid);
    EXPECT_EQ(run("knowledge_service_copy", { { "entry", "x" } }), invalid);
    // Both commands refuse a malformed entry before contacting the service.
    EXPECT_TRUE(service.seen().empty());
}

// Keeps what write_text receives so a test can inspect it, and can be switched to fail. The other
// operations report success without doing anything.
class RecordingClipboard final : public platform::ShellClipboardAdapter {
public:
    Result<void> write(std::vector<std::string> const&, std::string const&) override { return {}; }
    Result<void> write_text(std::string const& text) override
    {
        // Fails before recording, so the list holds successful writes only.
        if (fail)
            return Error { "clipboard is busy" };
        texts.push_back(text);
        return {};
    }
    Result<platform::ClipboardFiles> read() override { return platform::ClipboardFiles {}; }
    Result<void> clear() override { return {}; }
    std::vector<std::string> texts;
    bool fail { false };
};

// Reveal returns the value; copy puts it on the clipboard and answers without it. The copy
// function is called directly because it takes the clipboard as a parameter, including none at
// all.
TEST_F(KnowledgeCommands, RevealAndCopy)
{
    // The "OK " mark keeps a successful record from being mistaken for an error record in the
    // comparisons.
    auto error_of = [](Outcome const& o) {
        return o.ok() ? "OK " + dump_compact(*o.value) : dump_compact(knowledge_error_to_json(o.error));
    };
    RecordingClipboard clipboard;
    service.reply_json("/vault/reveal", R"({"name":"db","label":"prod_db","value":"hunter2","extra":[]})");
    EXPECT_EQ(run("knowledge_service_reveal", { { "entry", ENTRY } }),
        R"({"name":"db","label":"prod_db","sensitivity":null,"masked":null,"value":"hunter2"})");
    EXPECT_EQ(last_body(), (Json { { "entry", ENTRY } }));
    auto copied = vault_copy({ HTTP, program_address() }, ENTRY, &clipboard);
    // "copied" takes the place of "value" in the answer, so the secret is found only in the
    // clipboard's list.
    EXPECT_EQ(error_of(copied),
        R"(OK {"name":"db","label":"prod_db","sensitivity":null,"masked":null,"copied":true})");
    EXPECT_EQ(clipboard.texts, (std::vector<std::string> { "hunter2" }));

    // The adapter's own message becomes the reason, and a null clipboard yields the same code
    // instead of a crash.
    clipboard.fail = true;
    EXPECT_EQ(error_of(vault_copy({ HTTP, program_address() }, ENTRY, &clipboard)),
        R"({"code":"clipboard_failed","reason":"clipboard is busy","status":0})");
    EXPECT_EQ(error_of(vault_copy({ HTTP, program_address() }, ENTRY, nullptr))
                  .rfind(R"({"code":"clipboard_failed")", 0),
        0u);
    // Writing works again from here, so the refusals below come from the value and not from the
    // clipboard.
    clipboard.fail = false;

    // An empty value is refused before the clipboard is touched, which the final count confirms.
    service.reply_json("/vault/reveal", R"({"name":"db","label":"prod_db","value":""})");
    EXPECT_EQ(error_of(vault_copy({ HTTP, program_address() }, ENTRY, &clipboard)),
        R"({"code":"clipboard_failed","reason":"refusing to write empty text to clipboard","status":0})");
    // A null value is a valid reveal answer but leaves copy with nothing to write, so only copy
    // turns it into an error, with a code of its own.
    service.reply_json("/vault/reveal", R"({"name":"db","label":"prod_db","value":null})");
    EXPECT_EQ(run("knowledge_service_reveal", { { "entry", ENTRY } }),
        R"({"name":"db","label":"prod_db","sensitivity":null,"masked":null,"value":null})");
    EXPECT_EQ(error_of(vault_copy({ HTTP, program_address() }, ENTRY, &clipboard)),
        R"({"code":"backend","reason":"reveal response missing value","status":0})");
    // "name" is required, and without it both commands fail at decoding, before a value is used.
    service.reply_json("/vault/reveal", R"({"label":"prod_db","value":"v"})");
    for (auto const* command : { "knowledge_service_reveal", "knowledge_service_copy" })
        EXPECT_EQ(run(command, { { "entry", ENTRY } })
                      .rfind(R"({"code":"bad_response","reason":"unexpected /vault/reveal payload: )", 0),
            0u);
    // Only the first copy was written; every later attempt stopped earlier or failed in the
    // adapter.
    EXPECT_EQ(clipboard.texts.size(), 1u);

    // A locked vault's own code reaches the caller.
    service.play_vault(ENTRY, "s3cret-value");
    EXPECT_EQ(run("knowledge_service_reveal", { { "entry", ENTRY } }),
        R"({"code":"unlock_required","reason":"locked","status":403})");
}

// Looks for the token in two kinds of failure: a refusal by the service and a connection that
// cannot be made.
TEST_F(KnowledgeCommands, SecretsStayOutOfErrorsAndCopyAnswers)
{
    program_address().set_overrides(std::nullopt, "tok-abc123");
    // The server now expects a different token, so the program's own one is rejected; the exact
    // comparison leaves no room for it in the answer.
    service.require_token("other");
    auto text = run("knowledge_service_vault_status");
    EXPECT_EQ(text, R"({"code":"unauthorized","reason":"bad token","status":401})");
    ::setenv("QFD_KNOWLEDGE_SERVICE_URL", "http://127.0.0.1:1", 1);
    text = run("knowledge_service_reveal", { { "entry", ENTRY } });
    // This address is loopback, so the token rule lets the request go ahead and the failure comes
    // from the connection.
    EXPECT_EQ(text.rfind(R"({"code":"offline")", 0), 0u);
    EXPECT_EQ(text.find("tok-abc123"), std::string::npos);
}

// The check must stop every command that would send the token, whether the token comes from an
// override or from the environment.
TEST_F(KnowledgeCommands, TheTokenGoesOnlyOverHttpsOrToThisMachine)
{
    // 0.0.0.0 reaches the loopback server here, but by its address it is another host: whatever the
    // server receives there would have crossed a network.
    auto elsewhere = "http://0.0.0.0:" + service.base_url().substr(service.base_url().rfind(':') + 1);
    ::setenv("QFD_KNOWLEDGE_SERVICE_URL", elsewhere.c_str(), 1);
    // Working replies are set up so that a request slipping past the check would succeed and show
    // in the log.
    service.reply_json("/search", R"({"hits":[]})");
    service.reply_json("/doc", R"({"ok":true,"path":"a.md","root":null,"content":"x"})");
    service.reply_json("/vault/status", R"({"ok":true})");
    struct Case {
        char const* command;
        Json args;
        char const* path;
    };
    // One entry for each command that posts to the service. Reveal and copy share a path, and the
    // arguments are valid, so no earlier check can refuse them.
    Case const cases[] = {
        { "knowledge_service_search", { { "query", "q" } }, "/search" },
        { "knowledge_service_read_doc", { { "path", "a.md" } }, "/doc" },
        { "knowledge_service_vault_status", Json::object(), "/vault/status" },
        { "knowledge_service_unlock", { { "confirm", true }, { "ttl", 60 } }, "/vault/unlock" },
        { "knowledge_service_lock", Json::object(), "/vault/lock" },
        { "knowledge_service_reveal", { { "entry", ENTRY } }, "/vault/reveal" },
        { "knowledge_service_copy", { { "entry", ENTRY } }, "/vault/reveal" },
    };
    // The override pass comes first and its token stays set during the second pass, where the
    // environment variable takes precedence.
    for (auto const& token_from_env : { false, true }) {
        if (token_from_env)
            ::setenv("QFD_KNOWLEDGE_SERVICE_TOKEN", "tok-abc123", 1);
        else
            program_address().set_overrides(std::nullopt, "tok-abc123");
        for (auto const& c : cases) {
            // The reason names the full URL with the path but not the token, and status 0 shows
            // that no reply was involved.
            EXPECT_EQ(run(c.command, c.args),
                R"({"code":"insecure_url","reason":"knowledge service token is only sent over https or to a )"
                R"(loopback address, not to )"
                    + elsewhere + c.path + R"(","status":0})")
                << c.command;
        }
        // Asks the server itself: an error answer alone would not prove that the token stayed
        // here.
        EXPECT_TRUE(service.seen().empty());
        ::unsetenv("QFD_KNOWLEDGE_SERVICE_TOKEN");
    }
    // The health probe carries no token, and without a token there is nothing to keep back.
    program_address().set_overrides(std::nullopt, std::nullopt);
    EXPECT_EQ(run("knowledge_service_search", { { "query", "q" } }),
        R"({"hits":[],"refs":[],"total":0,"mode":null,"index":null,"root":null})");
    // Exactly one request has arrived in the whole test, the search without a token. The fatal
    // check guards the index below.
    ASSERT_EQ(service.seen().size(), 1u);
    EXPECT_EQ(service.seen()[0].authorization, std::nullopt);
}

} // namespace

} // namespace qf::knowledge_service
