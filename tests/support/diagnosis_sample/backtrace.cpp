// Cases that fail or crash in a helper of the author's own, for the
// backtraces that name the author's functions and lines.
#include <cstdlib>

#include <vesk_test/vesk_test.hpp>

namespace {

// Out of line, so that each shows as a frame of its own.
[[gnu::noinline]] void author_helper_that_checks(int value) {
    VESK_CHECK(value == 2);  // marker: failing check
    VESK_CHECK(value != 0);
}

[[gnu::noinline]] void author_function_that_faults(int* target) {
    *static_cast<volatile int*>(target) = 7;  // marker: fault
    VESK_CHECK(*target == 7);
}

[[gnu::noinline]] void author_function_that_aborts(bool really) {
    if (really) {
        std::abort();  // marker: abort
    }
}

}  // namespace

VESK_TEST(fails_in_helper, vesk_test::tags("failing")) {
    author_helper_that_checks(1);
    VESK_CHECK(false);
}

VESK_TEST(crashes_in_helper, vesk_test::tags("crashing")) {
    author_function_that_faults(nullptr);
    VESK_CHECK(false);
}

VESK_TEST(aborts_in_helper, vesk_test::tags("crashing")) {
    author_function_that_aborts(true);
    VESK_CHECK(false);
}
