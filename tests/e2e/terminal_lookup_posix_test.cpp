// The terminal's description is read only when the report is coloured: a
// listing, or a run whose report goes to a pipe, never opens it. Seen through
// the file's access time, which a read moves forward when it lies before the
// file's modification time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "e2e/harness.hpp"

namespace {

// Sets the access time long before the modification time (which becomes now).
void make_access_time_stale(const std::string& path) {
    const timespec times[2] = {{1000, 0}, {0, UTIME_NOW}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool read_since_made_stale(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_atim.tv_sec != 1000;
}

TEST(TerminalLookup, TheDescriptionIsReadOnlyWhenColourIsUsed) {
    const e2e::scratch_dir scratch;
    const std::string dir = scratch.file("terminfo");
    std::filesystem::create_directories(dir + "/v");
    const std::string description = dir + "/v/vesk-probe";
    std::ofstream(description) << "not a compiled description";
    // The development-build setting admits the JSON format among the cases.
    const e2e::env_list env = {
        {"TERM", "vesk-probe"}, {"TERMINFO", dir}, {"VESK_TEST_DEVBUILD", "1"}};

    make_access_time_stale(description);
    const auto coloured = e2e::run("sampler", {"--color", "always", "--exact", "passes"}, env);
    EXPECT_EQ(coloured.code, 0u) << coloured.err;
    if (!read_since_made_stale(description)) {
        GTEST_SKIP() << "this file system does not record reads in the access time";
    }

    const std::vector<std::vector<std::string>> uncoloured = {
        {"--list"},
        {"--list", "--color", "always"},
        {"--exact", "passes"},
        {"--color", "never", "--exact", "passes"},
        {"-Z", "unstable-options", "--format", "json", "--color", "always", "--exact", "passes"},
    };
    for (const auto& args : uncoloured) {
        make_access_time_stale(description);
        const auto result = e2e::run("sampler", args, env);
        EXPECT_EQ(result.code, 0u) << args.back() << ": " << result.err;
        EXPECT_FALSE(read_since_made_stale(description)) << "read for: " << args.front();
    }
}

}  // namespace
