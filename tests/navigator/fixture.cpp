/*
 * Runs a test body where file permissions really apply, since root would pass every check. An
 * ordinary user runs it in place; root hands the tree to "nobody" and runs it in a forked child,
 * whose exit code carries the result back. Either way the permissions are restored afterwards.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qf::test {

void run_unprivileged(std::function<void(std::filesystem::path const&)> const& prepare,
    std::function<void(std::filesystem::path const&)> const& fn)
{
    auto give_back = [](std::filesystem::path const& dir) {
        // Give write and search back so the tree can be removed.
        std::error_code ec;
        // An entry is opened up before the increment descends into it, so a folder closed by the
        // test can still be walked.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 dir, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            ::chmod(it->path().c_str(), 0755);
        ::chmod(dir.c_str(), 0755);
        for (auto const& entry : std::filesystem::directory_iterator(dir, ec))
            ::chmod(entry.path().c_str(), 0755);
    };
    if (::geteuid() != 0) {
        auto dir = make_temp_dir("unpriv");
        prepare(dir);
        fn(dir);
        give_back(dir);
        return;
    }
    auto* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    std::string pattern = "/tmp/qf-nav-unpriv-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    std::filesystem::path dir = pattern;
    // mkdtemp creates the folder for its owner alone.
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    prepare(dir);
    // lchown changes a link itself, never its target.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(dir))
        (void)::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
    (void)::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid the process may no longer change it.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        fn(dir);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    give_back(dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged part failed";
}

} // namespace qf::test
