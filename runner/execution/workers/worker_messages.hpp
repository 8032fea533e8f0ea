// What the supervisor and a worker tell each other. The supervisor sends one
// case_request per case; the worker answers with records: the case's
// captured output, then its report; or, when the case ends the worker, the
// output it had captured by then. Plain bytes, since they cross a process
// boundary.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/workers.hpp"
#include "runner/execution/case_process_messages.hpp"

namespace vesk_test::runner {

// The record types a worker sends (homes are the platform's own records).
inline constexpr char worker_record_output = 'O';
inline constexpr char worker_record_report = 'R';
// The running case is ending the worker (a fatal signal, an exception, an
// exit); its bytes are what the case had printed. Sent in one write after
// a record of how, as the worker sees it.
inline constexpr char worker_record_ending = 'X';
inline constexpr char worker_record_ending_kind = 'E';

// How the worker sees its ending, in a fixed size a signal handler fills.
struct ending_bytes {
    char bytes[13];
};
ending_bytes encode(const platform::worker_ending& ending);
std::optional<platform::worker_ending> decode_ending(std::string_view bytes);

// A case's report from a worker: the report of a case process and the time
// its body took, which the CI document always shows.
struct worker_report {
    case_report report;
    std::chrono::nanoseconds elapsed{0};
};

std::string encode(const worker_report& report);
std::optional<worker_report> decode_worker_report(std::string_view bytes);

}  // namespace vesk_test::runner
