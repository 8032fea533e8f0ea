// Cases that end their process in each way a case can, and death checks, for
// the end-to-end tests of isolation mode. Pick them with filters.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include <vesk_test/death.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(ends_by_abort) {
    std::cout << "output before the abort\n";
    std::abort();
}

// What printf buffered goes out before the abort ends the process.
VESK_TEST(ends_by_abort_after_printf) {
    std::printf("printf before the abort\n");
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

VESK_TEST(ends_by_exit_minus_1) {
    std::printf("printf before exit\n");
    std::exit(-1);
}

// Its last line has no newline when the process ends.
VESK_TEST(ends_by_abort_mid_line) {
    std::cout << "output without newline" << std::flush;
    std::abort();
}

VESK_TEST(prints_then_skips) {
    std::cout << "printed before the skip\n";
    vesk_test::skip("skipped at run time");
}

// Fails on its first try and skips itself on the next ones; counts its tries
// in ISOLATION_TRIES_FILE.
VESK_TEST(fails_then_skips) {
    int tries = 0;
    const char* file = std::getenv("ISOLATION_TRIES_FILE");
    if (file == nullptr) {
        vesk_test::fail("ISOLATION_TRIES_FILE is not set");
    }
    if (std::FILE* in = std::fopen(file, "rb")) {
        if (std::fscanf(in, "%d", &tries) != 1) {
            tries = 0;
        }
        std::fclose(in);
    }
    if (std::FILE* out = std::fopen(file, "wb")) {
        std::fprintf(out, "%d", tries + 1);
        std::fclose(out);
    }
    std::cout << "printed on try " << tries + 1 << "\n";
    if (tries == 0) {
        vesk_test::fail("failed on the first try");
    }
    vesk_test::skip("skipped on a retry");
}

// Closes its standard output and error, then fails: the failure report it
// writes goes nowhere.
VESK_TEST(closes_its_standard_streams_then_fails) {
    std::cout << "printed before closing\n" << std::flush;
    std::fclose(stdout);
    std::fclose(stderr);
    vesk_test::fail("failed with its streams closed");
}

VESK_TEST(sleeps_then_passes) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

namespace {

// The case whose exit handler note_exit_handlers is.
const char* exit_handler_case = "";

// Writes "exit handlers ran" to the file of that case's name in
// ISOLATION_EXIT_DIR.
void note_exit_handlers() {
    if (const char* dir = std::getenv("ISOLATION_EXIT_DIR")) {
        const std::string file = std::string(dir) + "/" + exit_handler_case;
        if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
            std::fputs("exit handlers ran\n", out);
            std::fclose(out);
        }
    }
}

}  // namespace

// Its process's exit handlers run once it has reported.
VESK_TEST(registers_an_exit_handler) {
    exit_handler_case = "registers_an_exit_handler";
    std::atexit(note_exit_handlers);
}

// Leaves a thread running: its process ends without running exit handlers,
// which would destroy static objects under that thread.
VESK_TEST(leaves_a_thread_running_and_registers_an_exit_handler) {
    exit_handler_case = "leaves_a_thread_running_and_registers_an_exit_handler";
    std::atexit(note_exit_handlers);
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }).detach();
}
