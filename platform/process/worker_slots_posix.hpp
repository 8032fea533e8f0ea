// The servers that workers come from (POSIX side only): one small
// single-threaded server per slot, forked before any thread starts (a fork
// is only safe in a single-threaded process). A slot's server runs one
// worker at a time on channels the slot keeps for the whole run, and forks
// the next worker as soon as one has ended, so that a worker always waits
// ready: starting a worker costs the runner no fork and no new channel.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/process/workers.hpp"

namespace vesk_test::platform {

// The runner's ends of a slot's channels (all close-on-exec; the reading
// ends non-blocking). The slot's workers share them one after another:
// whatever comes on them belongs to the worker of the current generation.
struct slot_channels {
    // Requests to the slot's worker, framed as request_frame says.
    int requests = -1;
    // The records its worker sends.
    int records = -1;
    // Its standard output and error, when the slot captures them; else -1.
    int output = -1;
    // slot_answer: a worker ended.
    int answers = -1;
    // slot_order: end a worker and its tree. Closed: the server ends its
    // worker and itself.
    int orders = -1;
};

// A request frame: its size (of the bytes only) as 4 bytes, the generation
// of the worker it is for as 8, then the bytes. A worker passes over frames
// of other generations (sent to one that died before it read them); a frame
// without bytes tells it that no request will come.
constexpr std::size_t request_frame_head = 4 + 8;

// The worker of `generation` ended with this wait status. Generations count
// from 1 in each slot; each ended worker is answered exactly once, before
// the next one is forked.
struct slot_answer {
    std::uint64_t generation = 0;
    int status = 0;
};

// Ends the worker of `generation` and its tree, when it is the running one;
// generation 0: forks no more workers, and ends once its worker has.
struct slot_order {
    std::uint64_t generation = 0;
};

// What a slot's newly forked worker runs: its ends of the request and
// record channels, and its generation. Never returns.
using slot_worker_main = void (*)(int requests, int records, std::uint64_t generation);

// The main of a worker that serves `body` (kept for every worker to come),
// its output captured by the runner when `capture` is set.
slot_worker_main worker_main_serving(worker_body body, bool capture);

// The slots, and the helper whose children their servers are: it forks
// them (so that the runner forks once, however many slots there are), dies
// with the runner, and ends once every server has.
struct slot_start {
    pid_t helper = -1;
    std::vector<slot_channels> slots;
};

// Starts `count` slot servers whose workers run `main`, their standard
// output and error a captured pipe when `capture` is set. Call on the
// process's only thread. No slots when the helper cannot be started.
slot_start start_slots(std::size_t count, bool capture, slot_worker_main main);

}  // namespace vesk_test::platform
