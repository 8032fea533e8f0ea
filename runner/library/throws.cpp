#include "runner/library/throws.hpp"

#include <exception>
#include <string>
#include <typeinfo>

#include "runner/execution/case_context.hpp"
#include "runner/execution/exception_type.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/skip.hpp"

namespace vesk_test::detail {

namespace {

// What the exception being handled is: its type (the dynamic type of a
// standard exception) and, for a standard exception, its message.
std::string thrown_description() {
    try {
        throw;
    } catch (const std::exception& e) {
        return runner::readable_type_name(typeid(e)) + ": " + e.what();
    } catch (...) {
        return "a value of type `" + runner::current_exception_type() + "`";
    }
}

std::string check_text(const char* expression, const char* expected_type) {
    std::string text = "check failed: ";
    text += expression;
    text += " throws";
    if (expected_type != nullptr) {
        text += ' ';
        text += expected_type;
    }
    return text;
}

// Records and reports the failure; ends the work where a failed VESK_CHECK would.
void check_failed_with(std::string message, source_position where) {
    const runner::source_position at{where.file, where.line, where.column};
    if (runner::report_check_failure(message, at) && runner::may_throw_here()) {
        throw runner::case_failure(std::move(message));
    }
}

}  // namespace

void rethrow_if_ours() {
    try {
        throw;
    } catch (const runner::case_failure&) {
        throw;
    } catch (const runner::case_skipped&) {
        throw;
    } catch (...) {
    }
}

void fail_nothing_thrown(const char* expression, const char* expected_type, source_position where) {
    check_failed_with(check_text(expression, expected_type) + "\nnothing was thrown", where);
}

void fail_other_exception(const char* expression, const char* expected_type,
                          source_position where) {
    check_failed_with(
        check_text(expression, expected_type) + "\nthrown instead: " + thrown_description(),
        where);
}

void fail_exception_thrown(const char* expression, source_position where) {
    std::string text = "check failed: ";
    text += expression;
    text += " throws nothing\nthrown: ";
    text += thrown_description();
    check_failed_with(std::move(text), where);
}

}  // namespace vesk_test::detail
