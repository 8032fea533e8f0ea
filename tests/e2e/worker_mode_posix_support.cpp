#include "e2e/worker_mode.hpp"

namespace e2e {

// A sanitizer runtime takes SIGSEGV itself and ends the process with its own
// status, so the faults are left to the plain lanes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(VESK_EXECUTABLES_UNDER_ASAN)
constexpr bool sanitizer_takes_sigsegv = true;
#else
constexpr bool sanitizer_takes_sigsegv = false;
#endif

const std::string abort_ending = "signal 6 (SIGABRT)";

std::vector<worker_ending> platform_worker_endings() {
    if (sanitizer_takes_sigsegv) {
        return {};
    }
    return {
        {"ends_by_signal", "output before the signal\n", "note: signal 11 (SIGSEGV)"},
        {"ends_by_bad_write", "output before the fault\n", "note: signal 11 (SIGSEGV)"},
    };
}

}  // namespace e2e
