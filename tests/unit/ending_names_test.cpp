/*
 * Checks the wording for a process ended by a signal or an exception: the number is given each
 * time, and a name follows in parentheses only where one is known.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform/system/ending_names.hpp"

namespace {

using namespace vesk_test::platform;

TEST(EndingNames, SignalsAreNamedWithTheirNumber) {
    // The expected number comes from the macro, since signal numbers can differ between systems.
    EXPECT_EQ(signal_text(SIGSEGV), "signal " + std::to_string(SIGSEGV) + " (SIGSEGV)");
    EXPECT_EQ(signal_text(SIGABRT), "signal " + std::to_string(SIGABRT) + " (SIGABRT)");
    EXPECT_EQ(signal_text(99), "signal 99");
}

TEST(EndingNames, ExceptionCodesAreEightUpperCaseHexDigitsWithTheirName) {
    EXPECT_EQ(exception_code_text(0xC0000005u),
              "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)");
    EXPECT_EQ(exception_code_text(0xC00000FDu), "exception 0xC00000FD (EXCEPTION_STACK_OVERFLOW)");
    EXPECT_EQ(exception_code_text(0xE06D7363u), "exception 0xE06D7363");
    EXPECT_EQ(exception_code_text(0x1u), "exception 0x00000001");
}

}  // namespace
