// Failed checks and expectations, and handing the case to other threads.
#include <cctype>
#include <exception>
#include <string>

#include "runner/execution/case_context.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/skip.hpp"
#include "runner/library/check_failure.hpp"
#include "runner/library/line_diff.hpp"
#include "vesk_test/threads.hpp"
#include "vesk_test/vesk_test.hpp"

namespace vesk_test {

namespace {

// Whether the `'` at `quote` separates digits of a number (as in 10'000)
// rather than opening a character literal: the run of letters, digits and
// dots before it starts with a digit.
bool is_digit_separator(std::string_view text, std::size_t quote) {
    // Walks back over the run before the quote. For the quote in `10'000` it goes from 2 to 0 and
    // finds the digit `1`; for `u'a'` it finds `u`, and with a space before the quote the run is
    // empty, so neither is a separator.
    std::size_t start = quote;
    while (start > 0) {
        // std::isalnum is undefined for a negative char, which a non-ASCII byte can be, hence the
        // cast.
        const unsigned char c = static_cast<unsigned char>(text[start - 1]);
        if (!(std::isalnum(c) || c == '_' || c == '.')) {
            break;
        }
        --start;
    }
    return start < quote && std::isdigit(static_cast<unsigned char>(text[start]));
}

// The expression's text without the message, which the macro's text holds
// after the last comma outside brackets and literals.
std::string_view expression_text(std::string_view text) {
    // For `f(a, b) == c, "x, y"` the first comma is at depth 1 and the third inside a literal, so
    // only the one after `c` counts and `f(a, b) == c` is left.
    std::size_t depth = 0;
    std::size_t last_comma = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' && is_digit_separator(text, i)) {
            continue;
        }
        if (c == '"' || c == '\'') {
            // Stops on the closing quote, which the outer loop then steps over; a backslash also
            // skips the character after it, so `\"` does not end the literal.
            for (++i; i < text.size() && text[i] != c; ++i) {
                i += text[i] == '\\' ? 1 : 0;
            }
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            last_comma = i;
        }
    }
    // With no comma found, last_comma is still npos and the whole text is returned.
    return text.substr(0, last_comma);
}

runner::source_position position(source_position where) {
    return {where.file, where.line, where.column};
}

}  // namespace

namespace detail {

void show_text_diff(text_out& out, text_bytes left, text_bytes right) {
    const std::string diff =
        "diff (- left, + right):\n" + runner::line_diff(std::string_view(left.data, left.size),
                                                        std::string_view(right.data, right.size));
    out.append(diff.data(), diff.size());
}

void check_failed(check_kind kind, const char* text, const text_out& operands,
                  const text_out* message, const text_out& diff, source_position where) {
    std::string report = "check failed: ";
    // Text without a message must stay uncut: angle brackets are not counted as brackets, so
    // `pair<int, int>{} == p` would shrink to `pair<int`.
    report += message != nullptr ? expression_text(text) : std::string_view(text);
    report += '\n';
    report.append(operands.data(), operands.size());
    if (message != nullptr) {
        report.append(message->data(), message->size());
        report += '\n';
    }
    report.append(diff.data(), diff.size());
    // The failure report ends the message with its own line break.
    report.pop_back();
    if (kind == check_kind::ending) {
        fail_check(std::move(report), where);
    } else {
        (void)runner::report_check_failure(report, position(where));
    }
}

void fail_check(std::string message, source_position where) {
    // Reporting comes first, so the failure is already recorded when the exception starts;
    // run_handed relies on this and drops a case_failure it catches.
    if (runner::report_check_failure(message, position(where)) && runner::may_throw_here()) {
        throw runner::case_failure(std::move(message));
    }
}

void run_handed(const case_handle& handle, void (*call)(void*), void* work) {
    // Declared outside the try block so that the case is still handed to this thread while the
    // handlers below record on it. The `true` lets a failed check in `call` end the work by
    // throwing.
    const case_scope scope(handle, true);
    try {
        call(work);
    } catch (const runner::case_failure&) {
        // Recorded and reported already.
    } catch (runner::case_skipped& skipped) {
        runner::record_skip(std::move(skipped.reason));
    } catch (const std::exception& e) {
        (void)runner::report_check_failure(e.what(), runner::here());
    } catch (...) {
        (void)runner::report_check_failure("a value that is not a std::exception was thrown",
                                           runner::here());
    }
}

}  // namespace detail

case_handle this_case() {
    return case_handle(runner::current_case_context());
}

case_scope::case_scope(const case_handle& handle, bool may_end)
    : handle_(handle), previous_(runner::hand_case_context(handle.context_.get(), may_end)) {}

detail::no_ending_scope::no_ending_scope() {
    // fixture_holder keeps one of these around the fixture's destructor, where an exception thrown
    // by fail_check would normally end in std::terminate.
    runner::enter_no_ending();
}

detail::no_ending_scope::~no_ending_scope() {
    runner::leave_no_ending();
}

case_scope::~case_scope() {
    // Gives back what hand_case_context returned to this scope, so nested scopes must end in the
    // reverse order of their creation.
    runner::restore_case_context(previous_);
}

}  // namespace vesk_test
