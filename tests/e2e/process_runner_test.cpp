// The process runner against a real child: floods, input, signals, environment changes.
#include <gtest/gtest.h>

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
