// Cases that fail on their first tries and pass on a later one, and a case
// that always fails, for the end-to-end tests of retries. Each counts its
// tries in a file of its own under the directory RETRY_SAMPLE_COUNTS names,
// so that the count carries across case threads and case processes alike.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <vesk_test/vesk_test.hpp>

namespace {

// Counts one more try of `name` and returns its number, from 1.
int count_try(const std::string& name) {
    const char* dir = std::getenv("RETRY_SAMPLE_COUNTS");
    if (dir == nullptr) {
        vesk_test::fail("RETRY_SAMPLE_COUNTS names no directory");
    }
    const std::string path = std::string(dir) + "/" + name;
    int tries = 0;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        if (std::fscanf(in, "%d", &tries) != 1) {
            tries = 0;
        }
        std::fclose(in);
    }
    ++tries;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        vesk_test::fail("cannot write the count of tries at " + path);
    }
    std::fprintf(out, "%d", tries);
    if (std::fclose(out) != 0) {
        vesk_test::fail("cannot write the count of tries at " + path);
    }
    return tries;
}

// The try that passes: RETRY_SAMPLE_PASS_ON, else the second.
int passing_try() {
    const char* text = std::getenv("RETRY_SAMPLE_PASS_ON");
    return text == nullptr ? 2 : std::atoi(text);
}

}  // namespace

VESK_TEST(flaky_fails_then_passes) {
    const int tries = count_try("flaky_fails_then_passes");
    std::cout << "printed on try " << tries << "\n";
    if (tries < passing_try()) {
        vesk_test::fail("failed on try " + std::to_string(tries));
    }
}

VESK_TEST(always_fails) {
    const int tries = count_try("always_fails");
    std::cout << "printed on try " << tries << "\n";
    vesk_test::fail("failed on try " + std::to_string(tries));
}

VESK_TEST(passes_first_time) {}

// Ends its process before the passing try: for isolated runs only.
VESK_TEST(crashes_then_passes) {
    const int tries = count_try("crashes_then_passes");
    std::cout << "printed on try " << tries << "\n";
    if (tries < passing_try()) {
        std::fflush(stdout);
        std::abort();
    }
}

// Runs past any time limit before the passing try.
VESK_TEST(hangs_then_passes) {
    const int tries = count_try("hangs_then_passes");
    std::cout << "printed on try " << tries << "\n";
    while (tries < passing_try()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
