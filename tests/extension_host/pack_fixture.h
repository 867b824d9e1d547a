#pragma once

// Packs, archives and a fresh extension host for the tests of this folder.

#include "common/json_full.h"
#include "extension_host/pack_fs.h"
#include "platform/http_client.h"
#include "platform/platform_adapter.h"
#include "settings/settings_store.h"
#include "test_env.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qf::test {

// A pack.json of this id with the given permissions and contributions (JSON texts).
std::string pack_json(std::string const& id, std::string const& permissions = "[]",
    std::string const& contributions = "{}", std::string const& version = "1.0.0");

// A folder holding a pack.json.
std::filesystem::path make_pack_folder(std::filesystem::path const& folder, std::string const& manifest);

// One archive entry for python3's zipfile: a file with text, a folder ("name/"), or a symbolic link.
struct ZipItem {
    std::string name;
    std::string text;
    enum class Kind { File, Folder, Link } kind { Kind::File };
    unsigned mode { 0644 };
};
// Builds the archive with python3; declared_size, when set, rewrites every entry's uncompressed size in
// both headers (an archive that claims more than it holds).
void make_zip(
    std::filesystem::path const& path, std::vector<ZipItem> const& items, long long declared_size = -1);

// A test whose extension host (no dependency hooks, the default limits, no kept files) is loaded from an
// empty configuration folder of its own.
class PackHostTest : public IsolatedTest {
protected:
    void SetUp() override;
    std::filesystem::path packs_dir() const { return config_dir() / "feature-packs"; }
    // A fresh registry, loaded from the folder by the same host.
    void reload();
    extension_host::ExtensionHost& host() { return *m_host; }
    extension_host::PackRegistry& registry() { return *m_registry; }
    // The settings store whose overlay the host fills.
    settings::Store& settings() { return m_settings; }

private:
    platform::HostHttpClient m_http;
    settings::Store m_settings { platform::platform_adapter() };
    std::unique_ptr<extension_host::PackRegistry> m_registry;
    std::unique_ptr<extension_host::ExtensionHost> m_host;
};

} // namespace qf::test
