// The intake cases against our own vesk and against a scripted fake.
#include <gtest/gtest.h>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

using e2e::run;
using e2e::run_intake_with_fake;

TEST(IntakeSuite, PassesAgainstTheRealVesk) {
    const auto result = run("new_alarm_intake", {});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
}

TEST(IntakeSuite, PassesAgainstAFakeThatAcceptsAndRejects) {
    // One fake that prints both markers and exits 0 passes the two accepting
    // cases; the positional case then fails on its exit code.
    const auto result = run_intake_with_fake({}, {{"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}});
    EXPECT_EQ(result.code, 101u);
    EXPECT_NE((result.out + result.err).find("expected non-zero exit; stderr=NEW-ALARM-SCHEDULED"),
              std::string::npos)
        << result.out << result.err;
}

}  // namespace
