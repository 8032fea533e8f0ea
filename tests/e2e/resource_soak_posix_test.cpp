// A long-lived process that runs children and makes isolated homes over and
// over must end with the descriptors and threads it started with. Counted in
// /proc (Linux); the soak command runs this with SOAK_CYCLES raised.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace {

std::size_t entries_of(const char* dir) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++count;
    }
    return count;
}

std::size_t cycles() {
    const auto value = vesk_test::platform::env_var("SOAK_CYCLES");
    return value ? std::stoul(*value) : 40;
}

struct child_kind {
    e2e::env_list env;
    std::optional<std::string> input;
    std::uint32_t code;
};

// The children one cycle runs: one that reads its input and passes, one that
// fails, one killed by a signal, and one that floods both streams and exits
// without reading a megabyte of input.
const std::vector<child_kind>& kinds() {
    static const std::vector<child_kind> all = {
        {{{"FAKE_VESK_READ_STDIN", "1"}, {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}},
         "stdin reminder body",
         0},
        {{{"FAKE_VESK_EXIT", "1"}, {"FAKE_VESK_STDOUT", "out"}}, std::nullopt, 1},
        {{{"FAKE_VESK_SIGNAL", "9"}}, std::nullopt, 137},
        {{{"FAKE_VESK_FLOOD", "262144"}, {"FAKE_VESK_EXIT", "3"}}, std::string(1 << 20, 'i'), 3},
    };
    return all;
}

// One cycle: a home with a file in it, every kind of child run against it,
// a program that cannot start, and the home released.
void one_cycle() {
    std::string path;
    {
        auto home = vesk_test::platform::temp_dir::create();
        ASSERT_TRUE(home.ok()) << vesk_test::platform::debug_rendering(home.err());
        path = home.value().path();
        ASSERT_TRUE(vesk_test::platform::write_file(
                        vesk_test::platform::join_path(path, "state.json"), "{}")
                        .ok());
        for (const child_kind& kind : kinds()) {
            vesk_test::platform::command cmd;
            cmd.program = e2e::bin_path("fake_vesk");
            cmd.env_changes = kind.env;
            cmd.env("HOME", path);
            cmd.stdin_bytes = kind.input;
            const auto run = vesk_test::platform::run_to_completion(cmd);
            ASSERT_TRUE(run.ok()) << vesk_test::platform::debug_rendering(run.err());
            EXPECT_EQ(run.value().exit_code, kind.code);
        }
        vesk_test::platform::command missing;
        missing.program = vesk_test::platform::join_path(path, "no-such-program");
        EXPECT_FALSE(vesk_test::platform::run_to_completion(missing).ok());
    }
    EXPECT_FALSE(std::filesystem::exists(vesk_test::platform::to_path(path))) << path;
}

TEST(ResourceSoak, ChildrenAndHomesLeaveDescriptorsAndThreadsAsTheyWere) {
    // The first cycle may open what stays open for good (the random source).
    one_cycle();
    const std::size_t descriptors = entries_of("/proc/self/fd");
    const std::size_t threads = entries_of("/proc/self/task");
    for (std::size_t i = 0; i < cycles() && !HasFatalFailure(); ++i) {
        one_cycle();
    }
    EXPECT_EQ(entries_of("/proc/self/fd"), descriptors);
    EXPECT_EQ(entries_of("/proc/self/task"), threads);
}

}  // namespace
