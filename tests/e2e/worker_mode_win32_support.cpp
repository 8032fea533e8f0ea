#include "e2e/worker_mode.hpp"

namespace e2e {

// abort ends a Windows process with exit code 3.
const std::string abort_ending = "exit status 3";

std::vector<worker_ending> platform_worker_endings() {
    return {
        {"ends_by_access_violation", "output before the fault\n",
         "note: exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)"},
    };
}

}  // namespace e2e
