#include "runner/execution/guard.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/process/process.hpp"
#include "platform/system/abnormal_end.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/capture.hpp"
#include "runner/execution/failure.hpp"
#include "runner/reports/output_lock.hpp"

namespace vesk_test::runner {

namespace {

std::terminate_handler previous_terminate = nullptr;

// Where the guard reports failures it catches; fixed before anything fails.
source_position guard_position;

// Decimal digits of `value` into `buffer`, without allocating.
std::string_view format_number(std::uint64_t value, char (&buffer)[24]) {
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::string_view(p, static_cast<std::size_t>(end - p));
}

// Everything here is async-signal-safe: atomics, kill(2), write(2)/WriteFile,
// plain per-thread values that register nothing on first access, no
// allocation. The locks are never released: the process ends below. The
// message is `message` followed by `detail`.
[[noreturn]] void stop_process(std::string_view message, std::string_view detail = {}) {
    // No child outlives the process; isolated homes may stay on this path.
    platform::end_all_children();
    stderr_lock().seize();
    stdout_lock().seize();
    const char* data = nullptr;
    std::size_t size = 0;
    if (capture_buffer* buffer = thread_capture();
        buffer != nullptr && buffer->try_view(data, size)) {
        platform::write_stdout_quietly(std::string_view(data, size));
    }
    const thread_identity me = current_thread_identity();
    char id[24];
    char line[24];
    char column[24];
    for (const std::string_view piece :
         {std::string_view("\nthread '"), me.name, std::string_view("' ("),
          format_number(me.id, id), std::string_view(") failed at "), guard_position.file,
          std::string_view(":"), format_number(guard_position.line, line), std::string_view(":"),
          format_number(guard_position.column, column), std::string_view(":\n"), message, detail,
          std::string_view("\n")}) {
        platform::write_stderr_quietly(piece);
    }
    if (claim_backtrace_hint()) {
        platform::write_stderr_quietly(backtrace_hint);
    }
    // Not async-signal-safe, deliberately: what the cases printed with printf
    // would be lost otherwise. glibc's stream locks are recursive, so an abort
    // raised inside printf on this thread does not wedge here.
    std::fflush(nullptr);
    platform::end_abnormally();
}

void on_abort() {
    stop_process("the process was aborted");
}

// Builds no string: a terminate may come from running out of memory.
void on_terminate() {
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            const char* what = e.what();
            stop_process("terminate called after throwing: ",
                         what != nullptr ? std::string_view(what) : std::string_view());
        } catch (...) {
            stop_process("terminate called after throwing a non-standard exception");
        }
    }
    stop_process("terminate called without an active exception");
}

}  // namespace

failure_guard::failure_guard() {
    guard_position = here();
    previous_terminate = std::set_terminate(on_terminate);
    platform::install_abort_handler(on_abort);
}

failure_guard::~failure_guard() {
    platform::remove_abort_handler();
    std::set_terminate(previous_terminate);
}

}  // namespace vesk_test::runner
