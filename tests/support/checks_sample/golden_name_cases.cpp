// check_golden with the name given by the environment, for the table of
// golden names that must be refused.
#include <cstdlib>

#include <vesk_test/golden.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(golden_named_by_environment) {
    const char* name = std::getenv("CHECKS_SAMPLE_GOLDEN_NAME");
    vesk_test::check_golden("text\n", name != nullptr ? name : "");
}
