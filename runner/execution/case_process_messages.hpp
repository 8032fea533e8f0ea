// What the runner and a case process tell each other: the request that names
// the case to run, and the report of how it ended. Plain bytes, since they
// cross a process boundary.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/execution/execution.hpp"

namespace vesk_test::runner {

// Which case a case process runs, as which thread.
struct case_request {
    std::string name;
    // The id its thread would have had in the runner's process.
    std::uint64_t thread_id = 0;
    // The runner's process already printed the backtrace hint.
    bool hint_shown = false;
    // Not 0: the process runs the case only up to its death check of this
    // number (counted from 1), whose statement it runs, then ends.
    std::uint64_t death_check = 0;
};

// How the case ended in its process.
struct case_report {
    case_outcome::kind type = case_outcome::kind::ok;
    std::string message;
    std::optional<std::chrono::nanoseconds> duration;
    // A case that skipped itself ends ignored with this reason.
    std::optional<std::string> ignore_message;
    // The case's failure report printed the backtrace hint.
    bool hint_shown = false;
    // The next thread id after those the case's own threads took.
    std::uint64_t next_thread_id = 0;
    // The failure as the CI document shows it (empty unless it failed).
    std::string failure_text;
    // How long the body ran, always measured (for the CI document).
    std::chrono::nanoseconds elapsed{0};
    // The case closed its standard error: its failure report went nowhere.
    bool stderr_closed = false;
};

std::string encode(const case_request& request);
std::optional<case_request> decode_request(std::string_view bytes);
std::string encode(const case_report& report);
std::optional<case_report> decode_report(std::string_view bytes);

}  // namespace vesk_test::runner
