// What the supervisor and a worker tell each other. The supervisor sends one
// case_request per case; the worker answers with records: the case's
// captured output, then its report; or, when the case ends the worker, the
// output it had captured by then. Plain bytes, since they cross a process
// boundary.
#pragma once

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

}  // namespace vesk_test::runner
