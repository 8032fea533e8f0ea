// Cases that fail or crash in a helper of the author's own, for the
// backtraces that name the author's functions and lines.
#include <cstdint>
#include <cstdlib>

#include <vesk_test/vesk_test.hpp>

namespace {

// Out of line, so that each shows as a frame of its own.
[[gnu::noinline]] void author_helper_that_checks(int value) {
    VESK_CHECK(value == 2);  // marker: failing check
    VESK_CHECK(value != 0);
}

// Writes into the never-mapped first page: not null itself, so that the
// undefined-behaviour checker of the sanitizer lane lets the fault happen.
[[gnu::noinline]] void author_function_that_faults(std::uintptr_t address) {
    volatile int* volatile target = reinterpret_cast<volatile int*>(address);
    *target = 7;  // marker: fault
    VESK_CHECK(address == 0);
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
    author_function_that_faults(16);
    VESK_CHECK(false);
}

VESK_TEST(aborts_in_helper, vesk_test::tags("crashing")) {
    author_function_that_aborts(true);
    VESK_CHECK(false);
}
