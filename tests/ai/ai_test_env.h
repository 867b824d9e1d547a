#pragma once

// A private HOME and XDG folders per test, with none of the Windows profile variables that agent paths
// would otherwise take first.

#include "ai/host.h"
#include "fake_host.h"
#include "platform/platform_adapter.h"
#include "test_env.h"

#include <cstdlib>

namespace qf::test {

// The real host's parts, which the AI functions take from their caller.
inline ai::AiHost ai_host()
{
    auto const& host = platform::platform_adapter();
    return { host, host, host, host_settings() };
}

class AiTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        IsolatedTest::SetUp();
        for (char const* name : { "USERPROFILE", "APPDATA", "LOCALAPPDATA" })
            ::unsetenv(name);
    }
};

} // namespace qf::test
