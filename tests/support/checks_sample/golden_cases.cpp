// Golden files, compared under VESK_TEST_GOLDEN_DIR (this executable names no
// directory at build time).
#include <vesk_test/golden.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(golden_text) {
    vesk_test::check_golden("alarm set\nfor 07:00\n", "alarms/listing.txt");
}
