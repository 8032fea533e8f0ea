/*
 * Calls the consumer's own functions beside the runner's header; 2 threads give 3, not 4.
 */
#include "own_names.hpp"

#include <vesk_test/vesk_test.hpp>

VESK_TEST(own_platform_error) {
    VESK_CHECK(platform::describe(platform::error{21}) == 42);
}

VESK_TEST(own_runner_options) {
    VESK_CHECK(runner::threads_of(runner::options{2}) == 4);  // the failing check
}
