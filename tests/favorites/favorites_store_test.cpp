#include "../folder_view/command_call.h"
#include "favorites/favorites_store.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

using qf::Json;
using qf::test::call_text;
namespace fs = std::filesystem;

class Favorites : public qf::test::IsolatedTest {
protected:
    fs::path store() const { return config_dir() / "favorites.json"; }
    Json toggle(std::string const& path, bool is_dir = true)
    {
        auto answer = qf::test::call("favorites_toggle", Json { { "path", path }, { "isDir", is_dir } });
        EXPECT_TRUE(answer) << answer.error().message;
        return answer ? *answer : Json();
    }
};

TEST_F(Favorites, StartsEmptyAndWritesTheEmptyDocument)
{
    EXPECT_EQ(call_text("favorites_get"), R"({"favorites":[]})");
    EXPECT_EQ(qf::test::read_text(store()), "{\n  \"favorites\": []\n}");
}

} // namespace
