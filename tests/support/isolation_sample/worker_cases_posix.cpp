// POSIX cases for worker mode: a real fault, and a case whose first process
// is killed from outside.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <vesk_test/vesk_test.hpp>

// Writes to an address in the never-mapped first page. Not null itself, so
// that the undefined-behaviour checker lets the fault happen.
VESK_TEST(ends_by_bad_write) {
    std::cout << "output before the fault\n";
    volatile int* volatile nowhere = reinterpret_cast<volatile int*>(std::uintptr_t{16});
    *nowhere = 1;
}

// With KILL_ME_FILE set: the first time, names its process's id there and
// waits to be killed; once the file is there, passes at once.
VESK_TEST(killed_once_then_passes) {
    std::cout << "output of killed_once_then_passes\n";
    const char* file = std::getenv("KILL_ME_FILE");
    if (file == nullptr || ::access(file, F_OK) == 0) {
        return;
    }
    const std::string partial = std::string(file) + ".partial";
    if (std::FILE* out = std::fopen(partial.c_str(), "wb")) {
        std::fprintf(out, "%lu\n", static_cast<unsigned long>(::getpid()));
        std::fclose(out);
        std::rename(partial.c_str(), file);
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
