/*
 * Points the update settings at two local feed servers through environment variables, for the
 * length of one test. SetUp makes a key pair and exports its public half together with the
 * servers' addresses; the publish methods sign with the same pair, so a published manifest and its
 * signature match the key the build is told to use. manifest_json only builds text: a test passes
 * it, changed or not, to a publish method.
 */
#pragma once

// A test with a fresh key and two loopback feed servers that the update build settings point at: the
// repository ("/gh") and the update API ("/api").

#include "command_call.h"
#include "common/json_full.h"
#include "feed_fixture.h"
#include "platform/http_client.h"

#include <cstdlib>

namespace qf::test {

class UpdateFeedTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
#ifndef QF_TEST_OVERRIDES
        // GTEST_SKIP returns from SetUp, so no key is made and no variable set; TearDown still
        // runs, and unsetting an absent variable does nothing.
        GTEST_SKIP()
            << "this build reads no QFD_TEST_UPDATE_* variables (configure with -DQF_TEST_OVERRIDES=ON)";
#endif
        key = make_minisign_key(root() / "key");
        ::setenv("QFD_TEST_UPDATE_REPO_URL", github.url("/gh").c_str(), 1);
        ::setenv("QFD_TEST_UPDATE_API_BASE_URL", oss.url("/api").c_str(), 1);
        ::setenv("QFD_TEST_UPDATE_PUBLIC_KEY", key.public_key.c_str(), 1);
        ::setenv("QFD_TEST_UPDATE_ALLOWED_HOSTS", "127.0.0.1", 1);
        ::setenv("QFD_TEST_UPDATE_REDIRECT_HOSTS", "", 1);
    }
    void TearDown() override
    {
        // The variables are removed, not put back: a value the process had before the test is
        // lost.
        for (auto name :
            { "QFD_TEST_UPDATE_REPO_URL", "QFD_TEST_UPDATE_API_BASE_URL", "QFD_TEST_UPDATE_PUBLIC_KEY",
                "QFD_TEST_UPDATE_ALLOWED_HOSTS", "QFD_TEST_UPDATE_REDIRECT_HOSTS" })
            ::unsetenv(name);
        IsolatedTest::TearDown();
    }

    std::string sign(std::string const& bytes) { return minisign_sign(key, bytes); }

    void publish_github(std::string const& manifest)
    {
        // The signature covers the exact bytes served, so both puts must use the same string.
        github.put("/gh/releases/latest/download/latest.json", manifest);
        github.put("/gh/releases/latest/download/latest.json.minisig", sign(manifest));
    }
    void publish_oss(std::string const& manifest, std::string const& file = "latest.json")
    {
        // Another file name moves the signature along: "beta.json" is signed in
        // "beta.json.minisig".
        oss.put("/api/updates/quenfold/" + file, manifest);
        oss.put("/api/updates/quenfold/" + file + ".minisig", sign(manifest));
    }

    // A manifest with this build's entry and two mirrors, github then oss.
    static std::string manifest_json(
        std::string const& version, Json sources = nullptr, Json entry_extra = nullptr)
    {
        Json entry = Json::object();
        entry["url"] = "https://github.com/quenfold/quenfold/releases/download/v1/quenfold-setup.exe";
        entry["sha256"] = "";
        entry["signature"] = "installer signature";
        // Only null selects the default mirrors; an empty array is kept, which gives an entry
        // without mirrors.
        entry["sources"] = sources.is_null()
            ? Json::array({ Json { { "host", "github" }, { "url", "https://github.com/x/setup.exe" } },
                Json { { "host", "oss" }, { "url", "https://dl.quenfold.app/setup.exe" } } })
            : sources;
        if (entry_extra.is_object()) {
            // Merged last, so a member given here replaces the default of the same name, "url" and
            // "sources" included.
            for (auto const& [k, v] : entry_extra.items())
                entry[k] = v;
        }
        Json manifest = Json::object();
        manifest["schema"] = 1;
        manifest["product"] = "quenfold";
        manifest["version"] = version;
        manifest["pub_date"] = "2026-12-01";
        manifest["notes"] = "notes of " + version;
        manifest["notes_url"] = "https://example.invalid/notes";
        manifest["platforms"] = Json { { "linux-x86_64", entry } };
        return manifest.dump(2) + "\n";
    }

    platform::HostHttpClient const http; // the feeds' and the packages' client
    MinisignKey key;
    FeedServer github;
    FeedServer oss;
};

} // namespace qf::test
