// Cases that end their process in each way a case can, and death checks, for
// the end-to-end tests of isolation mode. Pick them with filters.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include <vesk_test/death.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(ends_by_abort) {
    std::cout << "output before the abort\n";
    std::abort();
}

VESK_TEST(ends_by_terminate) {
    std::cout << "output before terminate\n";
    std::terminate();
}

VESK_TEST(ends_by_exit_3) {
    std::printf("printf before exit\n");
    std::exit(3);
}

// Runs past any time limit a test gives it.
VESK_TEST(ends_at_time_limit) {
    std::cout << "output before the limit\n";
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// printf, the streams and a program it starts, in the order written.
VESK_TEST(prints_every_way_then_fails) {
    std::printf("one from printf\n");
    std::cout << "two from std::cout\n";
    std::fputs("three from stderr\n", stderr);
    std::cerr << "four from std::cerr\n";
    std::fflush(stdout);
    if (std::system("echo five from a child") != 0) {
        vesk_test::fail("the shell did not run");
    }
    std::cout << "six from std::cout\n";
    vesk_test::fail("after printing");
}

VESK_TEST(passes) {}

VESK_TEST(death_holds_then_goes_on) {
    VESK_CHECK_DEATH(
        {
            std::fputs("fatal: bad input\n", stderr);
            std::abort();
        },
        "bad input");
    VESK_CHECK_DEATH(std::exit(2), "");
    VESK_CHECK_DEATH(throw std::runtime_error("thrown out"), "thrown out");
    std::cout << "went on after the death checks\n";
    vesk_test::fail("reached the end");
}

VESK_TEST(death_fails_when_the_statement_returns) {
    VESK_CHECK_DEATH(std::fputs("all is well\n", stderr), "");
}

VESK_TEST(death_fails_without_the_text) {
    VESK_CHECK_DEATH(
        {
            std::fputs("other words\n", stderr);
            std::abort();
        },
        "bad input");
}
