// Where the intake cases put their isolated homes, and that they go again.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/system/env.hpp"

namespace {

bool on_windows() {
    return vesk_test::platform::exe_suffix() == ".exe";
}

// The line "NAME=value" of the fake's env.txt, without the name.
std::string recorded(const std::string& env_text, const std::string& name) {
    const std::size_t start = env_text.find(name + "=");
    if (start == std::string::npos) {
        return "<missing>";
    }
    const std::size_t value = start + name.size() + 1;
    return env_text.substr(value, env_text.find('\n', value) - value);
}

TEST(IsolatedHome, LivesUnderANonAsciiTempDirWithNativeSeparatorsAndIsRemoved) {
    const e2e::scratch_dir scratch;
    const std::string base = scratch.file("t\xC3\xABmp \xE2\x82\xAC\xF0\x9F\x98\x80");
    ASSERT_TRUE(vesk_test::platform::make_single_dir(base).ok());
    const e2e::scratch_dir record;
    e2e::env_list env = {{"FAKE_VESK_RECORD_DIR", record.path()},
                         {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}};
    for (const char* name : on_windows() ? std::vector{"TMP", "TEMP"} : std::vector{"TMPDIR"}) {
        env.emplace_back(name, base);
    }

    const auto result = e2e::run_intake_with_fake({}, env);

    const auto env_text = vesk_test::platform::read_file(record.file("env.txt"));
    ASSERT_TRUE(env_text.ok()) << result.out << result.err;
    const std::string home = recorded(env_text.value(), "HOME");
    const char separator = on_windows() ? '\\' : '/';
    EXPECT_EQ(home.substr(0, base.size() + 5), base + separator + ".tmp") << home;
    EXPECT_EQ(home.size(), base.size() + 11) << home;
    if (on_windows()) {
        EXPECT_EQ(home.find('/'), std::string::npos) << home;
    }
    EXPECT_EQ(recorded(env_text.value(), "USERPROFILE"), home);
    EXPECT_EQ(recorded(env_text.value(), "ZEM_HOME"), home + separator + "zem");
    EXPECT_EQ(e2e::leftover_homes(base), std::vector<std::string>{});
}

// The temporary-directory variables of this platform, all set to `base`.
e2e::env_list temp_dir_env(const std::string& base) {
    e2e::env_list env;
    for (const char* name : on_windows() ? std::vector{"TMP", "TEMP"} : std::vector{"TMPDIR"}) {
        env.emplace_back(name, base);
    }
    return env;
}

// The fake's answer passes the two cases that expect success (and fails the
// one that expects a refusal).
void expect_passing_cases_passed(const e2e::outcome& result) {
    for (const char* line :
         {"test message_file_body_accepted ... ok\n", "test stdin_body_accepted ... ok\n"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out << result.err;
    }
}

// A directory below `scratch` whose path is exactly `length` characters long.
std::string dir_of_length(const e2e::scratch_dir& scratch, std::size_t length) {
    std::string dir = scratch.path();
    while (dir.size() + 1 < length) {
        const std::size_t room = length - dir.size() - 1;
        dir =
            vesk_test::platform::join_path(dir, std::string(std::min<std::size_t>(room, 40), 'd'));
        EXPECT_TRUE(vesk_test::platform::create_dir_all(dir).ok()) << dir;
    }
    EXPECT_EQ(dir.size(), length);
    return dir;
}

TEST(IsolatedHome, HomesOfLongPathsWorkAndGo) {
    // Homes of 261 to 281 characters, and files in them beyond 270; from
    // 259 characters on, the system's own temporary-path call may refuse the
    // variable, and the home must still go below it, never elsewhere.
    for (const std::size_t length : {250u, 253u, 259u, 270u}) {
        const e2e::scratch_dir scratch;
        const std::string base = dir_of_length(scratch, length);
        const e2e::scratch_dir record;
        e2e::env_list env = temp_dir_env(base);
        env.emplace_back("FAKE_VESK_RECORD_DIR", record.path());
        env.emplace_back("FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED");

        const auto result = e2e::run_intake_with_fake({}, env);

        expect_passing_cases_passed(result);
        const auto env_text = vesk_test::platform::read_file(record.file("env.txt"));
        ASSERT_TRUE(env_text.ok()) << result.out << result.err;
        EXPECT_EQ(recorded(env_text.value(), "HOME").substr(0, base.size() + 5),
                  base + (on_windows() ? "\\" : "/") + ".tmp");
        EXPECT_EQ(e2e::leftover_homes(base), std::vector<std::string>{}) << length;
    }
}

TEST(IsolatedHome, WhatTheToolLeavesGoesWithTheHomeReadOnlyAndDeepAlike) {
    const e2e::scratch_dir scratch;
    const std::string base = scratch.file("tmp");
    ASSERT_TRUE(vesk_test::platform::make_single_dir(base).ok());
    e2e::env_list env = temp_dir_env(base);
    env.emplace_back("FAKE_VESK_LITTER", "1");
    env.emplace_back("FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED");

    const auto result = e2e::run_intake_with_fake({}, env);

    expect_passing_cases_passed(result);
    EXPECT_EQ(e2e::leftover_homes(base), std::vector<std::string>{});
}

}  // namespace
