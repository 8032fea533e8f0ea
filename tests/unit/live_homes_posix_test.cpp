// The registry of live temporary directories when the process is about to
// end: a directory made after the last clean-up pass is refused and leaves
// nothing, and one whose removal failed stays listed for that pass.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/system/env.hpp"

namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::size_t entries_in(const std::string& dir) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++count;
    }
    return count;
}

// A base directory for the homes, not itself a listed temporary directory
// (a clean-up pass in a child would remove it), removed when it dies.
class unlisted_base {
  public:
    unlisted_base()
        : path_(vesk_test::platform::join_path(vesk_test::platform::system_temp_base(),
                                               "live_homes_test_" + std::to_string(::getpid()))) {
        ::mkdir(path_.c_str(), 0755);
    }
    ~unlisted_base() { vesk_test::platform::remove_all_quietly(path_); }
    unlisted_base(const unlisted_base&) = delete;
    unlisted_base& operator=(const unlisted_base&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The clean-up pass closes the registry for good: each test runs in a child.
TEST(LiveHomesDeathTest, NoneIsMadeAfterTheLastCleanUpPass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const unlisted_base base;
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", base.path().c_str(), 1);
            auto before = vesk_test::platform::temp_dir::create();
            const std::string kept = before ? before.value().path() : std::string();
            vesk_test::platform::remove_live_temp_dirs();
            const auto after = vesk_test::platform::temp_dir::create();
            const bool refused =
                !after && after.err().kind == vesk_test::platform::error_kind::interrupted;
            const bool empty = entries_in(base.path()) == 0;
            // The child runs the test from its start: its own base goes too.
            vesk_test::platform::remove_all_quietly(base.path());
            std::_Exit(before && !exists(kept) && refused && empty ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

constexpr uid_t unprivileged_id = 65534;

// A home that its owner could not empty (something in it belongs to root)
// stays listed, and the clean-up pass removes it once that is gone.
TEST(LiveHomesDeathTest, AHomeWhoseRemovalFailedIsTriedAgainAtTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to put in a home what its unprivileged owner cannot remove";
    }
    const unlisted_base base;
    ASSERT_EQ(::chown(base.path().c_str(), unprivileged_id, unprivileged_id), 0);
    // The child makes the home as `nobody`; root (here) puts a directory of
    // its own with a file in it; the child drops the home, which cannot go;
    // root unlocks its directory; the child's clean-up pass removes it all.
    int to_parent[2];
    int to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        char step = 0;
        if (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 ||
            ::setuid(unprivileged_id) != 0) {
            std::_Exit(99);
        }
        ::setenv("TMPDIR", base.path().c_str(), 1);
        std::string path;
        {
            auto home = vesk_test::platform::temp_dir::create();
            if (!home) {
                std::_Exit(2);
            }
            path = home.value().path();
            (void)!::write(to_parent[1], path.c_str(), path.size() + 1);
            (void)!::read(to_child[0], &step, 1);  // root's directory is in
        }
        const bool stayed = exists(path);
        (void)!::write(to_parent[1], "s", 1);
        (void)!::read(to_child[0], &step, 1);  // root's directory is unlocked
        vesk_test::platform::remove_live_temp_dirs();
        std::_Exit(stayed && !exists(path) ? 0 : 1);
    }
    char buffer[4096] = {};
    std::size_t got = 0;
    while (got == 0 || buffer[got - 1] != '\0') {
        const ssize_t n = ::read(to_parent[0], buffer + got, sizeof buffer - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    const std::string home = buffer;
    const std::string held = home + "/held";
    ASSERT_EQ(::mkdir(held.c_str(), 0755), 0);
    ASSERT_TRUE(vesk_test::platform::write_file(held + "/file.txt", "x").ok());
    ASSERT_EQ(::write(to_child[1], "1", 1), 1);
    char step = 0;
    ASSERT_EQ(::read(to_parent[0], &step, 1), 1);
    ASSERT_EQ(::chown(held.c_str(), unprivileged_id, unprivileged_id), 0);
    ASSERT_EQ(::write(to_child[1], "2", 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 99) {
        GTEST_SKIP() << "cannot run as an unprivileged user";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the home was not tried again, or did not stay listed";
}

}  // namespace
