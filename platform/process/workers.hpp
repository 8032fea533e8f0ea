// Worker processes: long-lived processes that run cases one after another
// for a supervising runner. On POSIX a single-threaded server, started
// before any thread, forks each worker (a fork is only safe in a
// single-threaded process); on Windows the runner starts its own executable
// again inside the run's job, marked as a worker by an environment variable
// that names its inherited channel handles. A worker shares the runner's
// standard output and error; it reads requests from one channel and sends
// records on another. The runner learns of each record and of each worker's
// end while it serves the workers (POSIX: on the serving thread itself, so
// that a case's report reaches the waiting thread without a hop through
// another), or from threads that watch them (Windows).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/fatal_endings.hpp"

namespace vesk_test::platform {

// What a worker runs: it serves requests (next_worker_request) until there
// are none, then returns, and the worker ends: through exit when the
// returning thread is its only one (exit handlers and coverage counters
// run), else at once once C stdio is flushed (static objects must not be
// destroyed under a thread a case left running).
using worker_body = void (*)();

// Windows: when this process was started as a worker, runs `body` and ends;
// a marker whose handles are not this process's channels stops the process
// with an error. Elsewhere, and without the marker, returns at once. Call
// before anything of the run is made.
void serve_if_worker(worker_body body);

// How a worker is started.
struct worker_start {
    // Its standard output and error are one pipe that the runner reads for
    // the listener's on_output (and C stdio in it writes as it comes on
    // POSIX, buffered on Windows, where every pipe write is dear, and
    // flushed before the runner's own writes). Otherwise they are the
    // runner's own.
    bool capture_output = false;
};

// Starts what workers come from, for at most `most_at_once` workers at a
// time, each started as `how` says (start_worker must be given the same).
// POSIX: that many single-threaded slot servers, each with its next worker
// forked and waiting; call on the process's only thread, before any other
// starts. False when none can be started. Windows: nothing to start, true.
bool start_worker_server(worker_body body, std::size_t most_at_once, worker_start how);

// ---- in a worker ----

// The next request's bytes, waiting for it; nullopt once the runner has no
// more (or is gone).
std::optional<std::string> next_worker_request();

// One record a worker sends the runner.
struct worker_record {
    char type = 0;
    std::string_view bytes;
};

// In a worker: its standard output and error are the runner's capture of
// them (worker_start::capture_output).
bool worker_output_captured();

// In a worker whose output the runner captures: its standard error is
// closed (a case closed it), so what was written there since went nowhere.
bool standard_error_closed();

// Sends records to the runner, in one write where the system allows. Safe
// from a signal handler and from any thread; records of up to a pipe's
// atomic size together arrive whole whatever other threads send. At most
// four at a time.
void send_worker_records(std::initializer_list<worker_record> records);

// How a worker is ending, as it sees it: the fields of worker_end, when it
// can tell.
struct worker_ending {
    bool known = false;
    int signal = 0;
    std::uint32_t windows_exception = 0;
    int exit_status = 0;
};

// Calls `on_ending` (async-signal-safe work only) on the thread that meets a
// fatal ending (POSIX: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, on a stack
// of its own so that an overflow is seen too; Windows: an abort or an
// unhandled structured exception), then the worker ends by that ending.
void watch_worker_endings(void (*on_ending)(const worker_ending& ending));

// How a worker ends by a fatal ending that the process-wide crash watch
// caught (platform/system/fatal_endings.hpp).
worker_ending ending_of(const fatal_ending& ending);

// The ending of exit called with `status`, as an exit handler that was told
// `status` sees it: known on POSIX; on Windows, whose exit handlers are not
// told the status, not known.
worker_ending exit_ending(int status);

// ---- in the runner ----

// How a worker ended.
struct worker_end {
    std::uint64_t worker = 0;
    // Ended at its deadline, by the runner.
    bool timed_out = false;
    // The signal (POSIX) or exception code (Windows) that ended it; both 0
    // when it exited with `exit_status`.
    int signal = 0;
    std::uint32_t windows_exception = 0;
    int exit_status = 0;
    // It could not be started (exit status 127).
    bool not_started = false;
};

// What the runner is told of its workers, one call at a time: each
// record a worker sent but its homes (which the platform keeps listed, and
// removes when the worker ends without removing them), what a capturing
// worker wrote to its standard output and error, piece by piece in the
// order written, then its end, after every record and every byte of output.
// on_output must not throw: a listener short of memory cuts what it keeps.
struct worker_listener {
    std::function<void(std::uint64_t worker, char type, std::string_view bytes)> on_record;
    std::function<void(std::uint64_t worker, std::string_view bytes)> on_output;
    std::function<void(const worker_end& end)> on_end;
};

// Whether what a capturing worker wrote before it sent a record reaches the
// listener before that record does (POSIX: one thread reads both); where
// not (Windows: each has a reading thread of its own), all of it comes
// before the worker's end only.
bool worker_output_precedes_records();

// The one listener of every worker; set before the first start.
void listen_to_workers(worker_listener listener);

// Serves the workers on the calling thread until something came (a record,
// an end, a wake) or `deadline` passed; POSIX calls the listener from here.
// Call from one thread, the run's main thread.
void serve_workers_until(std::chrono::steady_clock::time_point deadline);

// Makes a serve_workers_until running on another thread return; any thread.
void wake_workers_server();

// Starts worker `id` (chosen by the caller, never 0). When it cannot start,
// its end comes with not_started.
void start_worker(std::uint64_t id, worker_start how = {});

// Sends a request to a worker; false when it is gone.
// With `last`, no request follows: the worker ends after this one (as
// release_worker tells it), told in the same write where the system allows.
bool send_worker_request(std::uint64_t id, std::string_view bytes, bool last = false);

// From `deadline` on (nullopt: never) the worker and its tree are ended and
// its end comes as timed out.
void set_worker_deadline(std::uint64_t id,
                         std::optional<std::chrono::steady_clock::time_point> deadline);

// Tells a worker that no request will come: it ends by itself.
void release_worker(std::uint64_t id);

// Ends a worker and its whole tree now.
void end_worker(std::uint64_t id);

// Ends every worker and its tree; their ends still come.
void end_all_workers();

// The run is ending: no worker is started any more, and what stands ready to
// start them (POSIX: the slot servers and the workers they forked ahead)
// goes once the workers running now have ended.
void stop_starting_workers();

// After stop_starting_workers, once no worker runs: waits until what stood
// ready to start them has gone, until `deadline` at most, so that the run
// leaves no process behind. Windows: nothing to wait for.
void await_worker_servers(std::chrono::steady_clock::time_point deadline);

}  // namespace vesk_test::platform
