/*
 * Checks how shortcut overrides are parsed, cut to their limits and kept in one JSON file. The
 * plain tests hand text and maps straight to the parser, the sanitiser and the JSON writer; the
 * fixture tests call get and set and compare the file's exact bytes. A get creates a missing file
 * but otherwise leaves the stored bytes alone, even when its answer differs from them. A set puts
 * the sanitised map in place of the stored one.
 */
#include "common/json_full.h"
#include "settings/shortcuts.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;
using namespace qf::settings;
namespace fs = std::filesystem;

// The path is spelled out here so a test can plant or damage the file without going through get or
// set.
class ShortcutOverridesFile : public qf::test::IsolatedTest {
protected:
    fs::path file() const { return config_dir() / "shortcut-overrides.json"; }
};

// Folds success and failure into one string so a table row can hold either. The literal 1 replaces
// the parsed version, which is why a document of version 7 is answered as version 1.
std::string reply_of(std::string const& text)
{
    auto document = read_shortcut_overrides_document(text);
    if (!document)
        return "error: " + document.error().message;
    return qf::dump_compact(
        shortcut_overrides_to_json({ 1, sanitize_shortcut_overrides(document->overrides) }));
}

TEST(ShortcutOverrides, DocumentShapes)
{
    struct Case {
        std::string text;
        std::string reply; // or the start of "error: ..."
    };
    // Objects may come as arrays in field order: `["p",true,true]` is key, ctrl, shift. A repeated
    // struct field is an error, but a repeated id in the map lets the last one win. A false flag
    // equals an absent one, so both chords on "k" collapse into one, while "K" and "k" stay apart.
    // The version must fit 32 unsigned bits and be written as an integer: 4294967295 passes,
    // 4294967296 and 1.0 do not.
    std::vector<Case> const cases {
        { R"({"version":7,"overrides":{}})", R"({"version":1,"overrides":{}})" },
        { R"( [1, {"a":[["p",true,true]]}] )",
            R"({"version":1,"overrides":{"a":[{"key":"p","ctrl":true,"shift":true}]}})" },
        { R"({"overrides":{"a":[{"key":"k","ctrl":false},{"key":"k"}]},"version":1,"x":[1]})",
            R"({"version":1,"overrides":{"a":[{"key":"k"}]}})" },
        { R"({"version":1,"overrides":{"a":[{"key":"k","shift":true,"ctrl":true},{"ctrl":true,"key":"k","shift":true,"meta":null}]}})",
            R"({"version":1,"overrides":{"a":[{"key":"k","ctrl":true,"shift":true}]}})" },
        { R"({"version":1,"overrides":{"a":[{"key":"x","label":"L","alt":true}],"a":[{"key":"y"}]}})",
            R"({"version":1,"overrides":{"a":[{"key":"y"}]}})" },
        { R"({"version":1,"overrides":{"a":[{"key":"K"},{"key":"k"}]}})",
            R"({"version":1,"overrides":{"a":[{"key":"K"},{"key":"k"}]}})" },
        { R"({"overrides":{}})", "error: missing field `version`" },
        { R"({"version":1})", "error: missing field `overrides`" },
        { R"({"version":-1,"overrides":{}})", "error: " },
        { R"({"version":1.0,"overrides":{}})", "error: " },
        { R"({"version":1e0,"overrides":{}})", "error: " },
        { R"({"version":4294967296,"overrides":{}})", "error: " },
        { R"({"version":4294967295,"overrides":{}})", R"({"version":1,"overrides":{}})" },
        { R"({"version":1,"version":1,"overrides":{}})", "error: duplicate field `version`" },
        { R"({"version":1,"overrides":{"a":[{"key":"k","key":"j"}]}})", "error: duplicate field `key`" },
        { R"({"version":1,"overrides":{"a":[["a",true,true,true,true,true]]}})", "error: invalid length 6" },
        { R"({"version":1,"overrides":{"a":[[]]}})", "error: invalid length 0" },
        { R"({"version":1,"overrides":{"a":[{"ctrl":true}]}})", "error: missing field `key`" },
        { R"({"version":1,"overrides":{"a":[{"key":"k","ctrl":"yes"}]}})", "error: invalid type" },
        { R"({"version":1,"overrides":[]})", "error: invalid type" },
        { R"([1])", "error: invalid length 1" },
        { "\xEF\xBB\xBF{\"version\":1,\"overrides\":{}}", "error: " },
        { R"({"version":1,"overrides":{}} x)", "error: " },
    };
    for (auto const& c : cases) {
        auto reply = reply_of(c.text);
        // A row of just "error: " asks for a failure without pinning its wording.
        if (c.reply.starts_with("error: "))
            EXPECT_TRUE(reply.starts_with(c.reply)) << c.text << " -> " << reply;
        else
            EXPECT_EQ(reply, c.reply) << c.text;
    }
}

TEST(ShortcutOverrides, SanitisingKeepsTheLimits)
{
    auto chord = [](std::string key) { return ShortcutChord { std::move(key) }; };
    ShortcutOverrides input;
    for (int i = 0; i < 10; ++i)
        input["ten"].push_back(chord("k" + std::to_string(i)));
    // Ten chords, nine of them different. Repeats go before the limit of eight is applied, giving
    // a to h; cutting first would leave a to g, only seven.
    input["dup"] = { chord("a"), chord("a"), chord("b"), chord("c"), chord("d"), chord("e"), chord("f"),
        chord("g"), chord("h"), chord("i") };
    input["keys"] = { chord(std::string(25, 'x')), chord(""), chord(std::string(24, 'y')) };
    // Key length counts bytes: 13 characters of two bytes make 26, over the 24 that still pass.
    std::string two_byte;
    for (int i = 0; i < 13; ++i)
        two_byte += "\xC3\xA9";
    input["wide"] = { chord(two_byte) };
    // An id needs 1 to 128 bytes; outside that range its whole entry goes.
    input[""] = { chord("a") };
    input[std::string(129, 'i')] = { chord("a") };
    input[std::string(128, 'i')] = { chord("a") };

    auto out = sanitize_shortcut_overrides(input);
    EXPECT_EQ(out["ten"].size(), 8u);
    EXPECT_EQ(out["ten"].back().key, "k7");
    ASSERT_EQ(out["dup"].size(), 8u);
    EXPECT_EQ(out["dup"][1].key, "b");
    EXPECT_EQ(out["dup"].back().key, "h");
    ASSERT_EQ(out["keys"].size(), 1u);
    EXPECT_EQ(out["keys"][0].key.size(), 24u);
    // An id whose chords are all refused stays, with an empty list. Presence is checked first
    // because indexing would create the entry.
    EXPECT_TRUE(out.contains("wide"));
    EXPECT_TRUE(out["wide"].empty());
    EXPECT_FALSE(out.contains(""));
    EXPECT_FALSE(out.contains(std::string(129, 'i')));
    EXPECT_TRUE(out.contains(std::string(128, 'i')));

    ShortcutOverrides many;
    for (int i = 0; i < 600; ++i) {
        char id[8];
        // Three digits make key order match number order, so keeping the first 512 of 600 ends at
        // id511.
        std::snprintf(id, sizeof id, "id%03d", i);
        many[id] = {};
    }
    auto kept = sanitize_shortcut_overrides(many);
    EXPECT_EQ(kept.size(), 512u);
    EXPECT_EQ(kept.rbegin()->first, "id511");
}

TEST_F(ShortcutOverridesFile, GetWritesTheEmptyDocumentAndNeverRepairs)
{
    auto empty = get_shortcut_overrides(config_dir());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->overrides.empty());
    EXPECT_EQ(qf::test::read_text(file()), "{\n  \"version\": 1,\n  \"overrides\": {}\n}");

    // The answer drops the repeated chord and the empty id, leaving only "a", but the file keeps
    // both.
    std::string const stored = R"({"version":7,"overrides":{"a":[{"key":"k"},{"key":"k"}],"":[]}})";
    qf::test::write_text(file(), stored);
    auto got = get_shortcut_overrides(config_dir());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->overrides.size(), 1u);
    EXPECT_EQ(qf::test::read_text(file()), stored);

    qf::test::write_text(file(), "{\"version\":1}");
    auto damaged = get_shortcut_overrides(config_dir());
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(
        damaged.error().message.starts_with("Failed to parse shortcut overrides JSON: missing field"));
    EXPECT_EQ(qf::test::read_text(file()), "{\"version\":1}");

    // The byte 0xff cannot occur in UTF-8, so the failure is reported as one of reading, not of
    // parsing.
    qf::test::write_text(file(), "{\"version\":1,\"overrides\":{\"\xff\":[]}}");
    EXPECT_TRUE(get_shortcut_overrides(config_dir())
                    .error()
                    .message.starts_with("Failed to read shortcut overrides: "));

    // The file has to go first, since a directory cannot be created over it. The failed read must
    // not pass for a missing file.
    fs::remove(file());
    fs::create_directories(file());
    EXPECT_EQ(get_shortcut_overrides(config_dir()).error().message,
        "Failed to read shortcut overrides: Is a directory (os error 21)");
}

TEST_F(ShortcutOverridesFile, SetReplacesTheWholeMapWithItsSanitisedForm)
{
    ShortcutOverrides map { { "palette.open", { { "p", true, true }, { "p", true, true } } },
        { "tab.close", {} } };
    auto saved = set_shortcut_overrides(config_dir(), map);
    ASSERT_TRUE(saved);
    EXPECT_EQ(qf::test::read_text(file()),
        "{\n  \"version\": 1,\n  \"overrides\": {\n    \"palette.open\": [\n      {\n        \"key\": "
        "\"p\",\n"
        "        \"ctrl\": true,\n        \"shift\": true\n      }\n    ],\n    \"tab.close\": []\n  }\n}");
    // What set returns is what it stored, already without the repeated chord.
    auto read = get_shortcut_overrides(config_dir());
    EXPECT_EQ(shortcut_overrides_to_json(*read), shortcut_overrides_to_json(*saved));
    ASSERT_TRUE(set_shortcut_overrides(config_dir(), {}));
    EXPECT_TRUE(get_shortcut_overrides(config_dir())->overrides.empty());

    // A stored file that cannot be understood is kept aside, not lost, when a set replaces it.
    qf::test::write_text(file(), "{\"version\":1,\"overrides\":{\"a\":[{}]}}");
    ASSERT_TRUE(set_shortcut_overrides(config_dir(), {}));
    // Exactly one copy is expected, so the earlier sets over a missing or readable file left none.
    std::vector<std::string> aside;
    for (auto const& item : fs::directory_iterator(config_dir()))
        if (item.path().filename().string().starts_with("shortcut-overrides.json.damaged-"))
            aside.push_back(qf::test::read_text(item.path()));
    EXPECT_EQ(aside, (std::vector<std::string> { "{\"version\":1,\"overrides\":{\"a\":[{}]}}" }));
}

} // namespace
