// A Windows case for worker mode whose first process is ended the way a kill
// from outside ends it: at once, with no handler run.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <vesk_test/vesk_test.hpp>

// With KILL_ME_FILE set: the first time, makes that file and ends its
// process at once; once the file is there, passes.
VESK_TEST(killed_once_then_passes) {
    std::cout << "output of killed_once_then_passes\n";
    const char* file = std::getenv("KILL_ME_FILE");
    if (file == nullptr) {
        return;
    }
    if (std::FILE* there = std::fopen(file, "rb")) {
        std::fclose(there);
        return;
    }
    if (std::FILE* out = std::fopen(file, "wb")) {
        std::fclose(out);
    }
    ::TerminateProcess(::GetCurrentProcess(), 9);
}
