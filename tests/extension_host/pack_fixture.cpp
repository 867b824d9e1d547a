/*
 * Produces the inputs of the pack tests and the host they run against. Manifest text ends up in a
 * folder on disk or in an archive, which a python3 child process writes. The test class owns a
 * registry and a host built on it; reload() replaces both and reads the configuration folder
 * again, so references taken from host() or registry() before a reload are no longer valid after
 * it.
 */
#include "pack_fixture.h"

#include "common/process.h"
#include "extension_host/registry.h"

#include <gtest/gtest.h>

namespace qf::test {

namespace fs = std::filesystem;

// The pieces are joined without escaping: id and version land inside quotes, so they must need no
// JSON escapes, while permissions and contributions must be complete JSON texts.
std::string pack_json(std::string const& id, std::string const& permissions, std::string const& contributions,
    std::string const& version)
{
    return R"({"id":")" + id + R"(","name":"Pack )" + id + R"(","version":")" + version
        + R"(","apiVersion":"feature-pack.1","permissions":)" + permissions + R"(,"contributions":)"
        + contributions + "}";
}

fs::path make_pack_folder(fs::path const& folder, std::string const& manifest)
{
    write_text(folder / "pack.json", manifest);
    return folder;
}

void make_zip(fs::path const& path, std::vector<ZipItem> const& items, long long declared_size)
{
    Json list = Json::array();
    for (auto const& item : items)
        list.push_back(Json { { "name", item.name }, { "text", item.text },
            { "kind",
                item.kind == ZipItem::Kind::File         ? "file"
                    : item.kind == ZipItem::Kind::Folder ? "dir"
                                                         : "link" },
            { "mode", item.mode } });
    // Sizes are patched by searching for the two header signatures, so an entry's text must not
    // contain them. The field is 32 bits wide, at byte 22 of a local header and byte 24 of a
    // central one. A declared size of 0 is patched in too; a negative one leaves the archive as
    // written.
    static char const* const SCRIPT = R"PY(
import json, struct, sys, zipfile
path, items, declared = sys.argv[1], json.loads(sys.stdin.read()), int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for item in items:
        info = zipfile.ZipInfo(item["name"])
        kind = {"file": 0o100000, "dir": 0o040000, "link": 0o120000}[item["kind"]]
        info.create_system = 3
        info.external_attr = (kind | item["mode"]) << 16
        z.writestr(info, item["text"])
if declared >= 0:
    data = bytearray(open(path, "rb").read())
    at = 0
    while True:
        at = data.find(b"PK\x03\x04", at)
        if at < 0: break
        struct.pack_into("<I", data, at + 22, declared); at += 4
    at = 0
    while True:
        at = data.find(b"PK\x01\x02", at)
        if at < 0: break
        struct.pack_into("<I", data, at + 24, declared); at += 4
    open(path, "wb").write(data)
)PY";
    process::SpawnOptions options;
    options.argv = { "python3", "-c", SCRIPT, path.string(), std::to_string(declared_size) };
    process::RunOptions run;
    run.input = dump_compact(list);
    run.timeout = std::chrono::seconds(120);
    auto out = process::run(options, run);
    // A failed ASSERT returns from make_zip alone; the caller carries on unless it checks for the
    // failure.
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_TRUE(out->status.success()) << out->err;
}

void PackHostTest::SetUp()
{
    IsolatedTest::SetUp();
    m_registry = std::make_unique<extension_host::PackRegistry>();
    m_host = std::make_unique<extension_host::ExtensionHost>(
        extension_host::ExtensionHost { .registry = *m_registry, .http = m_http, .settings = m_settings });
    // reload() copies hooks and limits out of m_host, so a host must exist by now.
    reload();
}

void PackHostTest::reload()
{
    // The host keeps what the test gave it (hooks, limits, kept files); only the registry is new.
    auto fresh = std::make_unique<extension_host::PackRegistry>();
    // The old host is still read while the new one is built, and it is gone before its registry is
    // replaced below. Moving fresh leaves the registry object at the address the new host was
    // given.
    m_host
        = std::make_unique<extension_host::ExtensionHost>(extension_host::ExtensionHost { .registry = *fresh,
            .http = m_http,
            .settings = m_settings,
            .dependencies = m_host->dependencies,
            .limits = m_host->limits,
            .kept_files = m_host->kept_files });
    m_registry = std::move(fresh);
    extension_host::load_from_disk(*m_host, config_dir());
}

} // namespace qf::test
