// A death statement that leaves a helper in the background holding its
// standard error: the check settles once the statement's process has ended.
#include <cstdio>
#include <cstdlib>

#include <vesk_test/death.hpp>
#include <vesk_test/vesk_test.hpp>

// The helper sleeps for DEATH_HELPER_SLEEP seconds (30 when unset), a
// number by which a test can find it.
VESK_TEST(death_leaves_a_helper_holding_stderr) {
    VESK_CHECK_DEATH(
        {
            std::fputs("about to abort\n", stderr);
            (void)!std::system("sleep \"${DEATH_HELPER_SLEEP:-30}\" &");
            std::abort();
        },
        "about to abort");
}
