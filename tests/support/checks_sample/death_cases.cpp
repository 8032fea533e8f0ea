// Death checks whose statement exits: every status but 0 is a death, those
// that look like the runner's own numbers too.
#include <cstdlib>

#include <vesk_test/vesk_test.hpp>

VESK_TEST(death_by_any_exit_status) {
    VESK_CHECK_DEATH(std::exit(0x2DEAD0), "");
    VESK_CHECK_DEATH(std::exit(0x2DEAD1), "");
    VESK_CHECK_DEATH(std::exit(1), "");
}
