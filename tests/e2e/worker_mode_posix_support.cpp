#include "e2e/worker_mode.hpp"

#include "e2e/harness.hpp"

namespace e2e {

const std::string abort_ending = "signal 6 (SIGABRT)";

std::vector<worker_ending> platform_worker_endings() {
    // A sanitizer takes SIGSEGV itself: the faults are left to the plain lanes.
    if (under_sanitizer) {
        return {};
    }
    return {
        {"ends_by_signal", "output before the signal\n", "note: signal 11 (SIGSEGV)"},
        {"ends_by_bad_write", "output before the fault\n", "note: signal 11 (SIGSEGV)"},
    };
}

}  // namespace e2e
