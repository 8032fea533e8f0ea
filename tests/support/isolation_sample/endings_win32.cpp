// The Windows ending that only a structured exception gives, and a case to
// stop.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <vesk_test/death.hpp>
#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

// Writes to an address in the never-mapped first page: an access violation.
VESK_TEST(ends_by_access_violation) {
    std::cout << "output before the fault\n";
    volatile int* volatile nowhere = reinterpret_cast<volatile int*>(std::uintptr_t{16});
    *nowhere = 1;
}

// What printf buffered goes out before the fault ends the process.
VESK_TEST(ends_by_access_violation_after_printf) {
    std::printf("printf before the fault\n");
    volatile int* volatile nowhere = reinterpret_cast<volatile int*>(std::uintptr_t{16});
    *nowhere = 1;
}

VESK_TEST(death_holds_for_an_access_violation) {
    VESK_CHECK_DEATH(
        {
            std::fputs("about to fault\n", stderr);
            volatile int* volatile nowhere = reinterpret_cast<volatile int*>(std::uintptr_t{16});
            *nowhere = 1;
        },
        "about to fault");
}

// Makes a home, then names it and the process's id in ISOLATION_HOME_FILE
// (when set), one per line, then waits to be stopped.
VESK_TEST(makes_home_and_waits) {
    const auto home = vesk_test::check(vesk_test::temp_dir::create());
    if (const char* file = std::getenv("ISOLATION_HOME_FILE")) {
        const std::string partial = std::string(file) + ".partial";
        if (std::FILE* out = std::fopen(partial.c_str(), "wb")) {
            std::fprintf(out, "%s\n%lu\n", home.path().c_str(),
                         static_cast<unsigned long>(::GetCurrentProcessId()));
            std::fclose(out);
            std::rename(partial.c_str(), file);
        }
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Fails once makes_home_and_waits has named its home (or after 30 s).
VESK_TEST(fails_once_a_home_is_made) {
    const char* file = std::getenv("ISOLATION_HOME_FILE");
    for (int i = 0; file != nullptr && i < 3000; ++i) {
        if (std::FILE* in = std::fopen(file, "rb")) {
            std::fclose(in);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    vesk_test::fail("a home is made");
}
