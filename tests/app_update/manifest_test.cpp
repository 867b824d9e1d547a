/*
 * Checks how update manifest text becomes records and which message a refused document gives.
 * Inline documents go through parse_update_manifest; the platforms of one parsed manifest are then
 * passed to find_platform_target, and the target found there to package_download_sources, which
 * lists the mirrors. The last test skips parsing and fills a target by hand. No server or
 * signature takes part.
 */
#include "app_update/manifest.h"

#include <gtest/gtest.h>

namespace qf::app_update {

namespace {

TEST(UpdateManifest, RefusesDocumentsWithTheirTexts)
{
    struct Case {
        char const* document;
        char const* error_prefix; // nullptr: parses
    };
    // Some rows pin the order and strictness of the checks. Schema 2 with a blank version still
    // reports the schema, so that is looked at first. A blank product passes, while " quenfold" is
    // refused because the name is compared untrimmed. The key "x" given twice inside the unknown
    // "extra" is let through, though a repeated known field is an error.
    Case const cases[] = {
        { R"({"schema":1,"version":"0.6.0"})", nullptr },
        { R"({"schema":2,"version":"0.6.0"})", "update manifest schema 2 unsupported (expected 1)" },
        { R"({"schema":2,"version":"  "})", "update manifest schema 2 unsupported (expected 1)" },
        { R"({"schema":"1","version":"0.6.0"})", "update manifest parse: invalid type: string \"1\"" },
        { R"({"schema":1,"version":"   "})", "update manifest: empty version" },
        { R"({"schema":1,"version":"0.6.0","product":"Quenfold"})",
            "update manifest is for product 'Quenfold' (expected 'quenfold')" },
        { R"({"schema":1,"version":"0.6.0","product":" quenfold"})",
            "update manifest is for product ' quenfold' (expected 'quenfold')" },
        { R"({"schema":1,"version":"0.6.0","product":"   "})", nullptr },
        { R"({"schema":1,"version":"0.6.0","notes":null})", "update manifest parse: invalid type: null" },
        { R"({"schema":1,"version":"0.6.0","version":"0.7.0"})",
            "update manifest parse: duplicate field `version`" },
        { R"({"schema":1})", "update manifest parse: missing field `version`" },
        { R"({"schema":-1,"version":"1"})", "update manifest parse: invalid type: integer `-1`" },
        { R"({"schema":1.5,"version":"1"})", "update manifest parse: invalid type: floating point" },
        { R"({"schema":1,"version":"1"} x)", "update manifest parse: " },
        { R"({"schema":1,"version":"1","lite":{"platforms":{"linux-x86_64":{"sources":[{"url":"u"}]}}}})",
            "update manifest parse: missing field `host`" },
        { R"({"schema":1,"version":"1","lite":[5]})",
            "update manifest parse: invalid type: integer `5`, expected a map" },
        { R"({"schema":1,"version":"1","lite":null,"extra":{"any":[1,{"x":1,"x":2}]}})", nullptr },
        { R"({"schema":1,"version":"1","platforms":{"linux":{"sources":[{"host":"a"}]}}})",
            "update manifest parse: missing field `url`" },
        { R"({"schema":1,"version":"1","platforms":{"linux-x86_64":{"url":"a","url":"b"}}})",
            "update manifest parse: duplicate field `url`" },
        { R"([1,"quenfold","stable"])", "update manifest parse: invalid length 3" },
        { " \r\n\t{\"schema\":1,\"version\":\"1\"}\n ", nullptr },
    };
    for (auto const& c : cases) {
        auto manifest = parse_update_manifest(c.document);
        if (!c.error_prefix) {
            // gtest evaluates the streamed operands only when the expectation fails, so error() is
            // not called on a manifest that parsed.
            EXPECT_TRUE(manifest.has_value()) << c.document << ": " << manifest.error().message;
            continue;
        }
        ASSERT_FALSE(manifest.has_value()) << c.document;
        // rfind with position 0 can match only at the very start, which makes this a "starts with"
        // test; anything else gives npos. Text after the prefix is left open.
        EXPECT_EQ(manifest.error().message.rfind(c.error_prefix, 0), 0u)
            << c.document << " gave " << manifest.error().message;
    }
}

TEST(UpdateManifest, ReadsRecordsAsObjectsOrArraysAndKeepsValuesAsWritten)
{
    // The same platform key comes twice, first as an object and then as an array. In the array the
    // position names the field: url, hash, size 12, signature "sig", then the sources. The sources
    // mix both forms too, and the two-element one shows that trailing fields may be left out.
    auto manifest = parse_update_manifest(R"({
        "schema": 1, "product": "quenfold", "version": " 0.6.0 ", "unknown": {"deep": [1, 2]},
        "platforms": {
            "linux-x86_64": {"url": "https://a/first.exe", "sha256": "AA"},
            "linux-x86_64": ["https://b/setup.exe", "ff", 12, "sig",
                [["github", "https://github.com/x/setup.exe"], {"host": "oss", "url": "https://dl/x.exe",
                  "objectKey": null, "extra": true}]]
        }
    })");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
    // Parsing keeps the surrounding spaces.
    EXPECT_EQ(manifest->version, " 0.6.0 ");
    auto const* target = find_platform_target(manifest->platforms);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->url, "https://b/setup.exe"); // the later entry under one key wins
    EXPECT_EQ(target->size, 12u);
    EXPECT_EQ(target->signature, "sig");
    auto mirrors = package_download_sources(*target);
    ASSERT_EQ(mirrors.size(), 2u);
    EXPECT_EQ(mirrors[0].host, "github");
    EXPECT_EQ(mirrors[1].host, "oss");
    // An explicit null for objectKey reads the same as a missing one.
    EXPECT_FALSE(mirrors[1].object_key.has_value());
}

TEST(UpdateManifest, DerivesMirrorsFromALoneUrl)
{
    ManifestTarget target;
    target.url = "https://dl/setup.exe";
    target.sha256 = "abc";
    target.size = 7;
    auto mirrors = package_download_sources(target);
    ASSERT_EQ(mirrors.size(), 1u);
    // With no sources listed, the target's own url becomes the single mirror, under the host name
    // "manifest" and with the target's hash and size.
    EXPECT_EQ(mirrors[0].host, "manifest");
    EXPECT_EQ(mirrors[0].url, target.url);
    EXPECT_EQ(mirrors[0].sha256, "abc");
    EXPECT_EQ(mirrors[0].size, 7u);
    // A url of spaces counts as no url, so the list is empty instead of holding an unusable
    // mirror.
    target.url = "  ";
    EXPECT_TRUE(package_download_sources(target).empty());
    EXPECT_EQ(missing_update_target_error(), "清单里没有 mainline / linux-x86_64 的条目");
}

} // namespace

} // namespace qf::app_update
