// The worker's side of worker processes (POSIX): what a worker forked by
// its slot's server reads and sends, how it meets a fatal ending, and how it
// ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/temp_dir.hpp"
#include "platform/process/worker_records.hpp"
#include "platform/process/worker_slots_posix.hpp"
#include "platform/process/workers.hpp"
#include "platform/system/process_end.hpp"

namespace vesk_test::platform {

namespace {

int request_fd = -1;
int record_fd = -1;
std::uint64_t own_generation = 0;
bool output_captured = false;
worker_body served_body = nullptr;

void send_home_change(bool listed, std::string_view path) {
    send_worker_records({{listed ? record_home_listed : record_home_unlisted, path}});
}

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void (*ending_observer)(const worker_ending&) = nullptr;

extern "C" void on_worker_fatal_signal(int signal_number) {
    // Only the first ending is told; a second one on another thread waits
    // for the first to end the process.
    static std::atomic<bool> told{false};
    if (!told.exchange(true) && ending_observer != nullptr) {
        worker_ending ending;
        ending.known = true;
        ending.signal = signal_number;
        ending_observer(ending);
    }
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    _exit(128 + signal_number);
}

// The calling thread is the only one of this process: its directory of
// threads in /proc links one entry per thread besides "." and "..".
bool only_thread_left() {
    struct stat threads {};
    return ::stat("/proc/self/task", &threads) == 0 && threads.st_nlink == 3;
}

// With its work done: with no thread of its cases left, through exit, so
// that exit handlers run (coverage counters, the author's atexit); beside a
// thread a case left running, static objects must not be destroyed under
// it.
[[noreturn]] void end_worker_process() {
    std::fflush(nullptr);
    if (only_thread_left()) {
        std::exit(0);
    }
    end_at_once(0);
}

[[noreturn]] void worker_main(int requests, int records, std::uint64_t generation) {
    // This process now stands for the runner to its cases: a child that a
    // case forks ends at the case boundary, not this one.
    remember_runner_process();
    request_fd = requests;
    record_fd = records;
    own_generation = generation;
    observe_live_temp_dirs(send_home_change);
    served_body();
    end_worker_process();
}

}  // namespace

void serve_if_worker(worker_body) {}

slot_worker_main worker_main_serving(worker_body body, bool capture) {
    served_body = body;
    output_captured = capture;
    return worker_main;
}

bool worker_output_captured() {
    return output_captured;
}

std::optional<std::string> next_worker_request() {
    // What came beyond the requests taken so far: a request is mostly taken
    // with one read.
    static std::string pending;
    for (;;) {
        while (pending.size() >= request_frame_head) {
            std::uint32_t size = 0;
            std::uint64_t generation = 0;
            std::memcpy(&size, pending.data(), sizeof size);
            std::memcpy(&generation, pending.data() + sizeof size, sizeof generation);
            if (pending.size() - request_frame_head < size) {
                break;
            }
            std::string bytes = pending.substr(request_frame_head, size);
            pending.erase(0, request_frame_head + size);
            if (generation != own_generation) {
                // Sent to a worker of this slot that died before reading it.
                continue;
            }
            if (bytes.empty()) {
                return std::nullopt;
            }
            return bytes;
        }
        char chunk[4096];
        const ssize_t got = ::read(request_fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
    }
}

bool standard_error_closed() {
    return ::fcntl(STDERR_FILENO, F_GETFD) == -1 && errno == EBADF;
}

void send_worker_records(std::initializer_list<worker_record> records) {
    constexpr std::size_t most = 4;
    char heads[most][record_head];
    iovec pieces[2 * most];
    int count = 0;
    std::size_t left = 0;
    std::size_t n = 0;
    for (const worker_record& record : records) {
        if (n == most) {
            break;
        }
        heads[n][0] = record.type;
        const auto length = static_cast<std::uint32_t>(record.bytes.size());
        std::memcpy(heads[n] + 1, &length, sizeof length);
        pieces[count++] = {heads[n], sizeof heads[n]};
        pieces[count++] = {const_cast<char*>(record.bytes.data()), record.bytes.size()};
        left += sizeof heads[n] + record.bytes.size();
        ++n;
    }
    int first = 0;
    while (left > 0 && first < count) {
        const ssize_t wrote = ::writev(record_fd, pieces + first, count - first);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        left -= static_cast<std::size_t>(wrote);
        auto done = static_cast<std::size_t>(wrote);
        while (first < count && done >= pieces[first].iov_len) {
            done -= pieces[first].iov_len;
            ++first;
        }
        if (first < count) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + done;
            pieces[first].iov_len -= done;
        }
    }
}

worker_ending ending_of(const fatal_ending& fatal) {
    worker_ending ending;
    ending.known = true;
    ending.signal = static_cast<int>(fatal.code);
    return ending;
}

worker_ending exit_ending(int status) {
    worker_ending ending;
    ending.known = true;
    ending.exit_status = status & 0xFF;
    return ending;
}

void watch_worker_endings(void (*on_ending)(const worker_ending&)) {
    ending_observer = on_ending;
    // A stack of its own for the handler, so that a case that overflows its
    // stack is seen too. Never freed: it serves until the worker ends.
    static constexpr std::size_t stack_size = 64 * 1024;
    static char* const stack = new char[stack_size];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = stack_size;
    (void)::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = on_worker_fatal_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : fatal_signals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (const int sig : fatal_signals) {
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace vesk_test::platform
