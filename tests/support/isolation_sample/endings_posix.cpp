// The POSIX ending that only a signal gives, and a case to stop.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <iostream>

#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(ends_by_signal) {
    std::cout << "output before the signal\n";
    ::raise(SIGSEGV);
}

// Makes a home, then names it and the process's id in ISOLATION_HOME_FILE
// (when set), one per line, then waits to be stopped.
VESK_TEST(makes_home_and_waits) {
    const auto home = vesk_test::check(vesk_test::temp_dir::create());
    if (const char* file = std::getenv("ISOLATION_HOME_FILE")) {
        const std::string partial = std::string(file) + ".partial";
        if (std::FILE* out = std::fopen(partial.c_str(), "wb")) {
            std::fprintf(out, "%s\n%lu\n", home.path().c_str(),
                         static_cast<unsigned long>(::getpid()));
            std::fclose(out);
            std::rename(partial.c_str(), file);
        }
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
