// Death checks whose statement exits: every status but 0 is a death, those
// that look like the runner's own numbers too.
#include <cstdlib>

#include <vesk_test/death.hpp>
#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(death_by_any_exit_status) {
    VESK_CHECK_DEATH(std::exit(0x2DEAD0), "");
    VESK_CHECK_DEATH(std::exit(0x2DEAD1), "");
    VESK_CHECK_DEATH(std::exit(1), "");
}

// Reaches its death checks in another order when run again: the first run
// makes the file DEATH_ORDER_FILE names and reaches one more check first.
// Without the setting it does nothing.
VESK_TEST(death_checks_in_another_order) {
    const char* file = std::getenv("DEATH_ORDER_FILE");
    if (file == nullptr) {
        return;
    }
    const bool first_run = !vesk_test::read_file(file);
    if (first_run) {
        vesk_test::check(vesk_test::write_file(file, ""));
        VESK_CHECK_DEATH(std::abort(), "");
    }
    VESK_CHECK_DEATH(std::abort(), "");
}
