// A forked child's output and failed check, which no capture gathers.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <vesk_test/vesk_test.hpp>

VESK_TEST(forked_child_reports) {
    const pid_t child = ::fork();
    VESK_CHECK(child >= 0);
    if (child == 0) {
        std::printf("printf from the child\n");
        std::cout << "cout from the child\n";
        // A failed expectation does not end the child, which goes on to exit with 0.
        VESK_EXPECT(2 + 2 == 5);
        // Flushes the buffered printf text and keeps the child out of the parent's wait below.
        std::exit(0);
    }
    int status = 0;
    VESK_CHECK(::waitpid(child, &status, 0) == child);
    // A child ended by a signal gives -1, so it cannot pass for 0.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    VESK_CHECK(code == 0, "the child's exit status");
}
