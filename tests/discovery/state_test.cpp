#include "discovery/discovery.h"

#include <gtest/gtest.h>

namespace {

TEST(DiscoveryStateDeathTest, UseBeforeTheHostIsHandedInAborts)
{
    // The state is made from the host that the first init_discovery_state() hands in; using it before
    // then is a bug in the program. The child runs this test alone, so no earlier test made the state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)qf::discovery::discovery_engine(),
        "QF_CHECK failed at .*: discovery state used before init_discovery_state");
    EXPECT_DEATH(qf::discovery::set_fallback_enabled(true),
        "QF_CHECK failed at .*: discovery state used before init_discovery_state");
}

} // namespace
