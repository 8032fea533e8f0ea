// The POSIX ending that only a signal gives.
#include <signal.h>

#include <iostream>

#include <vesk_test/vesk_test.hpp>

VESK_TEST(ends_by_signal) {
    std::cout << "output before the signal\n";
    ::raise(SIGSEGV);
}
