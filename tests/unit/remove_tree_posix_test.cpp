// Removing a directory tree on POSIX: everything inside goes, links are
// removed and never followed, and depth is no limit: not the length of a
// path, nor the descriptors the process may hold. Directories that their
// owner may not change or list are opened up first; root passes every
// permission check, so those tests run as an unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include <string>

#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/system/env.hpp"

namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Makes `levels` directories named `name`, each inside the last, below
// `top`; relative to each parent, so that no path length limits it.
bool make_chain(const std::string& top, int levels, const std::string& name) {
    int current = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && current >= 0; ++level) {
        if (::mkdirat(current, name.c_str(), 0777) != 0) {
            ::close(current);
            return false;
        }
        const int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    if (current < 0) {
        return false;
    }
    const int bottom = ::openat(current, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ::close(bottom);
    ::close(current);
    return bottom >= 0;
}

// The user `nobody`: an account without privileges on every common system.
constexpr uid_t unprivileged_id = 65534;

// Runs `body` in a child process, as `nobody` when this process is root;
// its result (0 for success), or nullopt when privileges cannot be dropped.
std::optional<int> as_unprivileged(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 ||
                                 ::setuid(unprivileged_id) != 0)) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 99) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

class RemoveTree : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const {
        return vesk_test::platform::join_path(base_.path(), name);
    }
    void file(const std::string& name) {
        ASSERT_TRUE(vesk_test::platform::write_file(path(name), "x").ok());
    }
    void dir(const std::string& name) {
        ASSERT_TRUE(vesk_test::platform::create_dir_all(path(name)).ok());
    }
    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), path(name).c_str()), 0);
    }

    // Lets an unprivileged user create entries in the base directory.
    void open_base_to_unprivileged() {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(base_.path().c_str(), unprivileged_id, unprivileged_id), 0);
        }
    }

  private:
    vesk_test::platform::temp_dir base_ = vesk_test::platform::temp_dir::create().value();
};

TEST_F(RemoveTree, RemovesEverythingInsideAndLeavesWhatLinksPointTo) {
    dir("outside");
    file("outside/kept.txt");
    file("outside_file.txt");
    dir("tree/a/b/c");
    dir("tree/empty");
    file("tree/top.txt");
    file("tree/a/b/c/bottom.txt");
    link(path("outside"), "tree/a/to_dir");
    link(path("outside_file.txt"), "tree/to_file");
    link(path("nowhere"), "tree/a/b/dangling");

    vesk_test::platform::remove_all_quietly(path("tree"));

    EXPECT_FALSE(exists(path("tree")));
    EXPECT_TRUE(exists(path("outside/kept.txt")));
    EXPECT_TRUE(exists(path("outside_file.txt")));
}

TEST_F(RemoveTree, APathThatIsALinkOrAFileIsRemovedItself) {
    dir("target");
    file("target/kept.txt");
    link(path("target"), "link");
    file("plain.txt");

    vesk_test::platform::remove_all_quietly(path("link"));
    vesk_test::platform::remove_all_quietly(path("plain.txt"));
    vesk_test::platform::remove_all_quietly(path("missing"));

    EXPECT_FALSE(exists(path("link")));
    EXPECT_FALSE(exists(path("plain.txt")));
    EXPECT_TRUE(exists(path("target/kept.txt")));
}

TEST_F(RemoveTree, ReachesTreesDeeperThanAPathCanName) {
    dir("deep");
    // 600 levels of 16 characters: far beyond PATH_MAX, so only a walk
    // relative to each parent gets there.
    int current = ::open(path("deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(current, 0);
    const std::string name(16, 'd');
    for (int level = 0; level < 600; ++level) {
        ASSERT_EQ(::mkdirat(current, name.c_str(), 0777), 0) << level;
        const int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        ASSERT_GE(next, 0) << level;
        current = next;
    }
    const int bottom = ::openat(current, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(bottom, 0);
    ::close(bottom);
    ::close(current);

    vesk_test::platform::remove_all_quietly(path("deep"));

    EXPECT_FALSE(exists(path("deep")));
}

TEST_F(RemoveTree, NeedsNoDescriptorPerLevel) {
    dir("deep");
    ASSERT_TRUE(make_chain(path("deep"), 300, "d"));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Far fewer descriptors than levels.
    rlimit few = before;
    few.rlim_cur = 48;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    vesk_test::platform::remove_all_quietly(path("deep"));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);

    EXPECT_FALSE(exists(path("deep")));
}

// As `chmod -R a-w` leaves a module cache, and directories at modes that
// refuse listing (0300) or everything (0000) to their owner.
TEST_F(RemoveTree, OpensUpDirectoriesItsOwnerMayNotChangeOrList) {
    open_base_to_unprivileged();
    const std::string tree = path("tree");
    const auto removed = as_unprivileged([&] {
        namespace fs = vesk_test::platform;
        fs::create_dir_all(fs::join_path(tree, "cache/pkg/src")).ok();
        fs::write_file(fs::join_path(tree, "cache/pkg/src/code.txt"), "x").ok();
        fs::write_file(fs::join_path(tree, "cache/pkg/info.txt"), "x").ok();
        for (const char* locked : {"cache/pkg/src", "cache/pkg", "cache"}) {
            ::chmod(fs::join_path(tree, locked).c_str(), 0555);
        }
        for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"unlistable", 0300},
                                         std::pair<const char*, mode_t>{"closed", 0000},
                                         std::pair<const char*, mode_t>{"unsearchable", 0600}}) {
            const std::string locked = fs::join_path(tree, name);
            fs::create_dir_all(fs::join_path(locked, "inner")).ok();
            fs::write_file(fs::join_path(locked, "inner/file.txt"), "x").ok();
            ::chmod(locked.c_str(), mode);
        }
        ::chmod(tree.c_str(), 0500);
        fs::remove_all_quietly(tree);
        return exists(tree) ? 1 : 0;
    });
    if (!removed) {
        GTEST_SKIP() << "cannot run as an unprivileged user, and root passes every permission "
                        "check: the test would show nothing";
    }
    EXPECT_EQ(*removed, 0) << "the tree is still there";
}

// Opening a directory up never goes through a link: a read-only directory
// outside the tree keeps its mode and its content.
TEST_F(RemoveTree, NeverChangesWhatALinkPointsTo) {
    open_base_to_unprivileged();
    const std::string tree = path("tree");
    const std::string outside = path("outside");
    const auto result = as_unprivileged([&] {
        namespace fs = vesk_test::platform;
        fs::create_dir_all(fs::join_path(outside, "inner")).ok();
        fs::write_file(fs::join_path(outside, "inner/kept.txt"), "x").ok();
        ::chmod(fs::join_path(outside, "inner").c_str(), 0500);
        ::chmod(outside.c_str(), 0300);
        fs::create_dir_all(fs::join_path(tree, "locked")).ok();
        ::symlink(outside.c_str(), fs::join_path(tree, "locked/to_outside").c_str());
        ::chmod(fs::join_path(tree, "locked").c_str(), 0500);
        fs::remove_all_quietly(tree);
        struct stat status {};
        if (exists(tree) || ::lstat(outside.c_str(), &status) != 0 ||
            (status.st_mode & 07777) != 0300) {
            return 1;
        }
        ::chmod(outside.c_str(), 0700);
        const std::string inner = fs::join_path(outside, "inner");
        return ::lstat(inner.c_str(), &status) == 0 && (status.st_mode & 07777) == 0500 &&
                       exists(fs::join_path(inner, "kept.txt"))
                   ? 0
                   : 2;
    });
    if (!result) {
        GTEST_SKIP() << "cannot run as an unprivileged user, and root passes every permission "
                        "check: the test would show nothing";
    }
    EXPECT_EQ(*result, 0) << (*result == 1 ? "the tree stayed or the link's target changed"
                                           : "what the link points to changed");
    ::chmod(path("outside/inner").c_str(), 0700);
}

}  // namespace
