// A worker whose output the runner captures (Windows): its standard output
// and error reach the listener whole and in the order written, before its
// end, however it ends; C stdio is flushed at an abort and at a fault; the
// worker ends through exit only when no other thread of it is left.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.hpp"

namespace {

// What every way of ending prints first: C stdio's buffers go out before a
// straight write.
constexpr char opening[] = "printf to stdout\nprintf to stderr\nstraight to stdout\n";
// What the worker prints when it returns.
constexpr char closing[] = "printf at the end\n";

std::string told(const std::string& records, const std::string& output, const std::string& ending) {
    return records + "output " + std::to_string(output.size()) + " bytes:\n" + output +
           "end: " + ending + "\n";
}

TEST(WorkerCaptureWin32, TheListenerGetsAllTheOutputBeforeTheEnd) {
    const std::string no_exception = "exit status 0, exception 0x00000000";
    const std::string big_lines = [] {
        std::string lines;
        for (int i = 0; i < 3000; ++i) {
            lines += std::string(99, 'x') + "\n";
        }
        return lines;
    }();
    struct row {
        const char* how;
        std::string expected;
    };
    const row rows[] = {
        // Its only thread: through exit, whose handlers run.
        {"return",
         told("record C n\n", std::string(opening) + closing + "exit handler ran\n", no_exception)},
        {"big",
         told("record C n\n", std::string(opening) + big_lines + closing + "exit handler ran\n",
              no_exception)},
        // Beside a thread left running: at once, with C stdio flushed.
        {"thread", told("record C n\n", std::string(opening) + closing, no_exception)},
        {"abort", told("", std::string(opening) + "printf before the abort\n",
                       "exit status 3, exception 0x00000000")},
        {"fault", told("", std::string(opening) + "printf before the fault\n",
                       "exit status 0, exception 0xC0000005")},
        // What it wrote to standard error after closing it went nowhere.
        {"stderr_closed",
         told("record C y\n", std::string(opening) + closing + "exit handler ran\n", no_exception)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.how);
        const auto result = e2e::run("worker_probe", {r.how});
        EXPECT_EQ(result.code, 0u) << result.err;
        EXPECT_EQ(result.out, r.expected);
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
