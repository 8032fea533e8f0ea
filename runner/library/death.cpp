#include "runner/library/death.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>

#include "platform/process/death_child.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/capture.hpp"
#include "runner/execution/case_context.hpp"
#include "runner/execution/case_process_messages.hpp"
#include "runner/execution/exception_type.hpp"
#include "runner/execution/execution.hpp"
#include "runner/execution/workers/statement_process.hpp"
#include "runner/library/check_failure.hpp"

namespace vesk_test::detail {

namespace {

// In the child: the streams write straight to the descriptors, without the
// runner's dispatcher, whose locks another thread may have held at the fork.
class plain_buf : public std::streambuf {
  public:
    explicit plain_buf(bool is_stdout) : is_stdout_(is_stdout) {}

  protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        write(std::string_view(data, static_cast<std::size_t>(size)));
        return size;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            write(std::string_view(&byte, 1));
        }
        return traits_type::not_eof(c);
    }

  private:
    void write(std::string_view bytes) const {
        (void)(is_stdout_ ? platform::write_stdout(bytes) : platform::write_stderr(bytes));
    }
    bool is_stdout_;
};

[[noreturn]] void end_by_exception(const std::string& what) {
    (void)platform::write_stderr("uncaught exception: " + what + "\n");
    std::abort();
}

struct child_work {
    void (*call)(void*);
    void* work;
};

void run_statement(void* context) {
    static plain_buf out(true);
    static plain_buf err(false);
    runner::set_thread_capture(nullptr);
    std::cout.rdbuf(&out);
    std::cerr.rdbuf(&err);
    std::clog.rdbuf(&err);
    std::set_terminate([] {
        (void)platform::write_stderr("terminate called\n");
        std::abort();
    });
    const auto* work = static_cast<child_work*>(context);
    try {
        work->call(work->work);
    } catch (const std::exception& e) {
        end_by_exception(e.what());
    } catch (...) {
        end_by_exception("a value of type `" + runner::current_exception_type() + "`");
    }
}

// The request that runs the case again up to its check number `check`, in
// a process of its own (where a fork is not to be had); empty outside a
// case. The case is the one the calling thread works for, whichever thread
// that is: the process started again runs the case, and so the threads it
// hands itself to, until one of them reaches the check.
std::string relaunch_request(const std::shared_ptr<runner::case_context>& running,
                             std::uint64_t check) {
    const std::optional<runner::thread_identity> owner =
        running ? running->own_thread() : std::nullopt;
    if (check == 0 || !owner) {
        return {};
    }
    runner::case_request request;
    request.name = std::string(owner->name);
    request.thread_id = owner->id;
    request.hint_shown = true;
    request.death_check = check;
    return runner::encode(request);
}

}  // namespace

// Each failure below fails the check as VESK_CHECK does, and returns where
// that one returns (on a thread handed the case with case_scope).
void check_death(void (*call)(void*), void* work, const char* statement, std::string_view expected,
                 source_position where) {
    child_work context{call, work};
    // What tells this check from the case's others in the process started again.
    const std::string position = std::string(where.file) + ":" + std::to_string(where.line) + ":" +
                                 std::to_string(where.column);
    const std::shared_ptr<runner::case_context> running = runner::current_case_context();
    const std::uint64_t check = running ? running->count_death_check() : 0;
    if (const std::uint64_t chosen = runner::death_check_to_run(); chosen != 0) {
        // This process runs the case again for check `chosen`: the checks
        // before it held where they first ran.
        if (check != chosen) {
            return;
        }
        platform::statement_reached(position);
        run_statement(&context);
        platform::statement_returned();
    }
    const auto ran =
        platform::run_in_child(run_statement, &context, relaunch_request(running, check), position);
    std::string text = "check failed: VESK_CHECK_DEATH(";
    text += statement;
    text += ", " + runner::quoted_escaped(expected) + ")\n";
    if (!ran) {
        fail_check(text + "the statement could not run in a child process: " +
                       platform::debug_rendering(ran.err()),
                   where);
        return;
    }
    const platform::child_ending& ending = ran.value();
    const bool died = !ending.returned && (!ending.exited || ending.exit_status != 0);
    if (died && ending.err.find(expected) != std::string::npos) {
        return;
    }
    if (!died) {
        text += "the statement ended normally\n";
    } else {
        text += "the statement ended its process (" + platform::child_ending_text(ending) +
                "), but its standard error does not contain the expected text\n";
    }
    text += "standard error of the child:\n" + ending.err;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    fail_check(std::move(text), where);
}

}  // namespace vesk_test::detail
