// The runner's entry: parse the command line, run or list the cases, exit.
#pragma once

#include <chrono>
#include <span>

#include "runner/execution/case.hpp"

namespace vesk_test::runner {

// Knobs of the entry that the command line does not set.
struct entry_settings {
    // How long a case runs before it is announced as long-running.
    std::chrono::nanoseconds long_running_after = std::chrono::seconds(60);
};

// Runs the executable's cases as the command line asks; ends the process.
[[noreturn]] void run_main(int argc, char** argv, std::span<const case_descriptor* const> cases,
                           entry_settings settings = {});

}  // namespace vesk_test::runner
