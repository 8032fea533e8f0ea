// The process runner against a real child: floods, input, signals, start failures, parallel runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "e2e/harness.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace {

platform::command fake(e2e::env_list env) {
    platform::command cmd;
    cmd.program = e2e::bin_path("fake_vesk");
    cmd.env_changes = std::move(env);
    return cmd;
}

TEST(ProcessRunner, CollectsTenMegabytesOnEachStreamWhileInputIsUnread) {
    platform::command cmd = fake({{"FAKE_VESK_FLOOD", "10485760"}});
    cmd.input(std::string(1 << 20, 'i'));
    const auto run = platform::run_to_completion(cmd);
    ASSERT_TRUE(run.ok()) << platform::debug_rendering(run.err());
    EXPECT_EQ(run.value().out.size(), 10485760u);
    EXPECT_EQ(run.value().err.size(), 10485760u);
    EXPECT_EQ(run.value().exit_code, 0u);
}

TEST(ProcessRunner, ChildReadingInputSeesItsEndWhenNoInputIsSet) {
    const auto run = platform::run_to_completion(fake({{"FAKE_VESK_READ_STDIN", "1"}, {"FAKE_VESK_EXIT", "5"}}));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value().exit_code, 5u);
}

#ifndef _WIN32
TEST(ProcessRunner, ChildKilledByASignalGives128PlusTheSignal) {
    const auto run = platform::run_to_completion(fake({{"FAKE_VESK_SIGNAL", "9"}}));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value().exit_code, 137u);
}
#endif

TEST(ProcessRunner, AProgramThatCannotStartIsAnErrorValue) {
    e2e::scratch_dir dir;
    platform::command cmd;
    cmd.program = dir.file("missing-program");
    const auto run = platform::run_to_completion(cmd);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.err().kind, platform::error_kind::not_found);
    EXPECT_EQ(run.err().path, cmd.program);
}

TEST(ProcessRunner, ParallelRunsNeverWaitOnEachOthersPipes) {
    // A slow child started first: had the quick ones' pipe ends leaked into
    // it, their readers would see no end of output until it exits.
    std::atomic<int> finished{0};
    auto slow = std::async(std::launch::async, [&] {
        platform::command cmd = fake({{"FAKE_VESK_READ_STDIN", "1"}, {"FAKE_VESK_SLEEP_MS", "1500"}});
        cmd.input("payload");
        const auto run = platform::run_to_completion(cmd);
        return std::make_pair(run.ok(), finished.fetch_add(1));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::future<std::pair<bool, int>>> quick;
    for (int i = 0; i < 2; ++i) {
        quick.push_back(std::async(std::launch::async, [&] {
            platform::command cmd = fake({{"FAKE_VESK_READ_STDIN", "1"}});
            cmd.input("x");
            const auto run = platform::run_to_completion(cmd);
            return std::make_pair(run.ok(), finished.fetch_add(1));
        }));
    }
    for (auto& q : quick) {
        const auto [ok, order] = q.get();
        EXPECT_TRUE(ok);
        EXPECT_LT(order, 2);
    }
    EXPECT_EQ(slow.get(), std::make_pair(true, 2));
}

TEST(ProcessRunner, EnvironmentChangesReplaceInheritedValues) {
    e2e::scratch_dir record;
    platform::command cmd = fake({{"FAKE_VESK_RECORD_DIR", record.path()},
                                  {"HOME", "first"},
                                  {"HOME", "second"},
                                  {"ZEM_HOME", "zem value"}});
    ASSERT_TRUE(platform::run_to_completion(cmd).ok());
    const auto env = platform::read_file(record.file("env.txt"));
    ASSERT_TRUE(env.ok());
    EXPECT_NE(env.value().find("HOME=second\n"), std::string::npos) << env.value();
    EXPECT_NE(env.value().find("ZEM_HOME=zem value\n"), std::string::npos) << env.value();
}

}  // namespace
