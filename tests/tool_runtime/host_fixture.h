#pragma once

// A test with its own configuration folder, a freshly loaded extension host and a private tool-manager
// run-time folder (ZOLT_RUNTIME_DIR), with ZOLT_HTTP_TOKEN unset.

#include "extension_host/pack_fs.h"
#include "extension_host/registry.h"
#include "settings/host_schema.h"
#include "test_env.h"
#include "tool_runtime/gateway.h"

#include <cstdlib>

namespace qf::test {

class ToolRuntimeHostTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        extension_host::set_dependency_hooks({});
        extension_host::reset_extension_host_for_tests();
        extension_host::load_from_disk(config_dir());
        ::setenv("ZOLT_RUNTIME_DIR", runtime_dir().c_str(), 1);
        ::unsetenv("ZOLT_HTTP_TOKEN");
        tool_runtime::set_sidecar_host({});
    }
    void TearDown() override
    {
        tool_runtime::set_sidecar_host({});
        extension_host::reset_extension_host_for_tests();
        settings::replace_settings_overlay({});
        ::unsetenv("ZOLT_RUNTIME_DIR");
        ::unsetenv("ZOLT_HTTP_TOKEN");
    }
    std::filesystem::path runtime_dir() const { return root() / "rt"; }
};

} // namespace qf::test
