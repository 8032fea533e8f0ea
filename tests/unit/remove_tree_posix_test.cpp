// Removing a directory tree on POSIX: everything inside goes, links are
// removed and never followed, and depth is no limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/temp_dir.hpp"

namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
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

}  // namespace
