// Where the intake cases put their isolated homes, and that they go again.
#include <gtest/gtest.h>

#include "e2e/harness.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/temp_dir.hpp"

namespace {

bool on_windows() {
    return platform::exe_suffix() == ".exe";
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
    ASSERT_TRUE(platform::make_single_dir(base).ok());
    const e2e::scratch_dir record;
    e2e::env_list env = {{"FAKE_VESK_RECORD_DIR", record.path()},
                         {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}};
    for (const char* name : on_windows() ? std::vector{"TMP", "TEMP"} : std::vector{"TMPDIR"}) {
        env.emplace_back(name, base);
    }

    const auto result = e2e::run_intake_with_fake({}, env);

    const auto env_text = platform::read_file(record.file("env.txt"));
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

}  // namespace
