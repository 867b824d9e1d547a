#include "managed_dependency/records.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qf::managed_dependency {
namespace {

namespace fs = std::filesystem;

class RecordsTest : public test::IsolatedTest {
protected:
    fs::path dir() const { return config_dir() / "managed-dependencies"; }
};

TEST(RecordText, FileAndFrontEndFormsAreExact)
{
    ManagedDependencyRecord record;
    record.id = "zolt.knowledge";
    record.pack_id = "zolt.knowledge";
    record.mode = DependencyMode::Managed;
    record.base_url = "http://127.0.0.1:18790";
    record.credential = { CredentialSource::Kind::EnvVar, "KB_\"TOKEN\"\n" };
    record.spawned_pid = 4242;
    record.health = DependencyHealth::Healthy;
    record.declared_version = "1.0";
    record.installed_version = "1.0";
    record.available_version = "1.1 é";
    auto const file = std::string("{\n"
                                  "  \"id\": \"zolt.knowledge\",\n"
                                  "  \"packId\": \"zolt.knowledge\",\n"
                                  "  \"mode\": \"managed\",\n"
                                  "  \"baseUrl\": \"http://127.0.0.1:18790\",\n"
                                  "  \"credential\": {\n"
                                  "    \"kind\": \"envVar\",\n"
                                  "    \"name\": \"KB_\\\"TOKEN\\\"\\n\"\n"
                                  "  },\n"
                                  "  \"spawnedPid\": 4242,\n"
                                  "  \"health\": \"healthy\",\n"
                                  "  \"declaredVersion\": \"1.0\",\n"
                                  "  \"installedVersion\": \"1.0\",\n"
                                  "  \"availableVersion\": \"1.1 é\"\n"
                                  "}");
    EXPECT_EQ(managed_dependency_file_text(record), file);
    auto reread = parse_managed_dependency_record(file);
    ASSERT_TRUE(reread.has_value()) << reread.error().message;
    EXPECT_EQ(managed_dependency_file_text(*reread), file);

    ManagedDependencyRecord plain;
    plain.id = "a";
    plain.pack_id = "p";
    EXPECT_EQ(managed_dependency_list_json({ plain, record }),
        R"([{"id":"a","packId":"p","mode":"config","baseUrl":"","credential":{"kind":"none"},"spawnedPid":null,)"
        R"("health":"unknown","declaredVersion":"","installedVersion":"","availableVersion":""},)"
        R"({"id":"zolt.knowledge","packId":"zolt.knowledge","mode":"managed","baseUrl":"http://127.0.0.1:18790",)"
        R"("credential":{"kind":"envVar","name":"KB_\"TOKEN\"\n"},"spawnedPid":4242,"health":"healthy",)"
        R"("declaredVersion":"1.0","installedVersion":"1.0","availableVersion":"1.1 é"}])");
    EXPECT_EQ(managed_dependency_list_json({}), "[]");
}

TEST(RecordText, ReaderTakesDefaultsAndRefusesWhatDoesNotFit)
{
    auto minimal
        = parse_managed_dependency_record(R"({"packId":"p","id":"x","extra":[1,{"y":null}],"extra":2})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error().message;
    EXPECT_EQ(minimal->mode, DependencyMode::Config);
    EXPECT_EQ(minimal->health, DependencyHealth::Unknown);
    EXPECT_EQ(minimal->credential.kind, CredentialSource::Kind::None);
    EXPECT_FALSE(minimal->spawned_pid);
    EXPECT_TRUE(minimal->base_url.empty() && minimal->declared_version.empty());

    for (auto const& [text, pid] : std::vector<std::pair<std::string, std::uint32_t>> {
             { R"({"id":"x","packId":"p","spawnedPid":0})", 0u },
             { R"({"id":"x","packId":"p","spawnedPid":4294967295})", 4294967295u } }) {
        auto read = parse_managed_dependency_record(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(read->spawned_pid, pid);
    }
    auto token = parse_managed_dependency_record(
        R"({"id":"x","packId":"p","credential":{"path":"/t","kind":"tokenFile","other":1}})");
    ASSERT_TRUE(token.has_value()) << token.error().message;
    EXPECT_EQ(token->credential.kind, CredentialSource::Kind::TokenFile);
    EXPECT_EQ(token->credential.value, "/t");

    struct Case {
        std::string text;
        std::string error; // a part of the message
    };
    for (auto const& c :
        std::vector<Case> {
            { R"({"id":"x"})", "missing field `packId`" },
            { R"({"packId":"p"})", "missing field `id`" },
            { R"({"id":"x","id":"y","packId":"p"})", "duplicate field `id`" },
            { R"({"id":"x","packId":"p","spawnedPid":-1})", "u32" },
            { R"({"id":"x","packId":"p","spawnedPid":4294967296})", "u32" },
            { R"({"id":"x","packId":"p","spawnedPid":12.5})", "u32" },
            { R"({"id":"x","packId":"p","declaredVersion":null})", "expected a string" },
            { R"({"id":"x","packId":"p","credential":{"kind":"envVar"}})", "missing field `name`" },
            { R"({"id":"x","packId":"p","credential":{"kind":"vault"}})", "`none`, `tokenFile`, `envVar`" },
            { R"({"id":"x","packId":"p","credential":"none"})", "internally tagged enum CredentialSource" },
            { R"({"id":"x","packId":"p","mode":"auto"})", "`config` or `managed`" },
            { R"({"id":"x","packId":"p","health":"ok"})", "`unknown`, `starting`, `healthy` or `unhealthy`" },
            { R"([1])", "expected struct ManagedDependencyRecord" },
            { R"({"id":"x","packId":"p"} x)", "" },
        }) {
        auto read = parse_managed_dependency_record(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_NE(read.error().message.find(c.error), std::string::npos)
            << c.text << ": " << read.error().message;
    }
}

TEST_F(RecordsTest, FolderOperationsWithoutAFolderSucceedAndTheFirstSaveCreatesIt)
{
    auto listed = list_managed_dependency_records(config_dir());
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->empty());
    auto loaded = load_managed_dependency_record(config_dir(), "x");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(*loaded);
    EXPECT_TRUE(delete_managed_dependency_record(config_dir(), "x"));
    EXPECT_TRUE(unregister_pack_dependencies(config_dir(), "p"));

    ManagedDependencyRecord nameless;
    auto refused = save_managed_dependency_record(config_dir(), nameless);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "managed_dependency save: empty id");
    EXPECT_FALSE(fs::exists(dir()));

    ManagedDependencyRecord record;
    record.id = "x";
    record.pack_id = "p";
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), record));
    EXPECT_EQ(test::read_text(dir() / "x.json"), managed_dependency_file_text(record));
    EXPECT_FALSE(fs::exists(dir() / "x.json.tmp"));
}

TEST_F(RecordsTest, ListingReadsOnlyRecordFilesSortsByIdAndFailsOnOneBadFile)
{
    auto put = [&](std::string const& name, std::string const& id, std::string const& pack = "p") {
        test::write_text(dir() / name, R"({"id":")" + id + R"(","packId":")" + pack + R"("})");
    };
    put("1.json", "a");
    put("2.json", "B");
    put("ab.json", "ab", "q");
    put("4.json", "a.b");
    put("left.json.tmp", "tmp");
    put("noext", "noext");
    put(".json", "dot");
    put("UP.JSON", "up");
    auto listed = list_managed_dependency_records(config_dir());
    ASSERT_TRUE(listed.has_value()) << listed.error().message;
    std::vector<std::string> ids;
    for (auto const& record : *listed)
        ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "B", "a", "a.b", "ab" }));

    // A file whose id field names another id loads under its file name, and saves under its own id.
    auto loaded = load_managed_dependency_record(config_dir(), "1");
    ASSERT_TRUE(loaded.has_value() && *loaded);
    EXPECT_EQ((*loaded)->id, "a");
    ASSERT_TRUE(save_managed_dependency_record(config_dir(), **loaded));
    EXPECT_TRUE(fs::exists(dir() / "a.json"));
    EXPECT_TRUE(fs::exists(dir() / "1.json"));

    // Deleting a pack's records leaves the others.
    ASSERT_TRUE(unregister_pack_dependencies(config_dir(), "q"));
    EXPECT_FALSE(fs::exists(dir() / "ab.json"));
    EXPECT_TRUE(fs::exists(dir() / "4.json"));

    test::write_text(dir() / "bad.json", R"({"id":"bad"})");
    for (auto const& failed : { list_managed_dependency_records(config_dir()).error(),
             unregister_pack_dependencies(config_dir(), "p").error() })
        EXPECT_EQ(failed.message.rfind("managed_dependency parse 'bad.json': missing field `packId`", 0), 0u)
            << failed.message;
    auto one = load_managed_dependency_record(config_dir(), "bad");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().message.rfind("managed_dependency parse 'bad': ", 0), 0u);
    EXPECT_TRUE(fs::exists(dir() / "4.json")); // nothing was deleted past the failure
}

} // namespace
} // namespace qf::managed_dependency
