// Helpers that tools leave behind and that end while the run goes on are
// reaped soon, not left as zombies until the run ends; children a case
// started itself and waits for are never taken from it.
#include <gtest/gtest.h>

#include "e2e/harness.hpp"

namespace {

TEST(Reaping, AdoptedHelpersGoWhileTheCaseRunsAndTheCasesOwnChildrenStay) {
    const e2e::scratch_dir base;
    const auto result =
        e2e::run("exit_sample", {"--ignored", "--exact", "reaps_adopted_helpers"},
                 {{"TMPDIR", base.path()}, {"SAMPLE_FAKE_VESK", e2e::bin_path("fake_vesk")}});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_NE(result.out.find("test result: ok. 1 passed;"), std::string::npos) << result.out;
}

}  // namespace
