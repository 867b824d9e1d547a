#pragma once

// A private HOME and XDG folders per test, with none of the Windows profile variables that agent paths
// would otherwise take first.

#include "test_env.h"

#include <cstdlib>

namespace qf::test {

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
