/*
 * Supports the checks on thrown exceptions by building their failure texts and handing them to
 * `fail_check`. The exception is never passed as an argument: the functions that inspect it
 * rethrow the one being handled and catch it by type, so they must be called from inside a
 * handler.
 */
#include "runner/library/throws.hpp"

#include <exception>
#include <string>
#include <typeinfo>

#include "runner/execution/exception_type.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/skip.hpp"
#include "runner/library/check_failure.hpp"

namespace vesk_test::detail {

namespace {

// What the exception being handled is: its type (the dynamic type of a
// standard exception) and, for a standard exception, its message.
std::string thrown_description() {
    try {
        throw;
    } catch (const std::exception& e) {
        // `typeid` on the reference gives the dynamic type, so a derived exception is named as
        // itself and not as `std::exception`.
        return runner::readable_type_name(typeid(e)) + ": " + e.what();
    } catch (...) {
        return "a value of type `" + runner::current_exception_type() + "`";
    }
}

// For `parse(x)` and `std::range_error` this gives "check failed: parse(x) throws
// std::range_error"; a null type ends the text at "throws".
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

}  // namespace

// A failure or skip leaves this function by the inner `throw`. Anything else is swallowed here
// only: the caller's handler still holds it, so `thrown_description` can rethrow it afterwards.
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
    fail_check(check_text(expression, expected_type) + "\nnothing was thrown", where);
}

void fail_other_exception(const char* expression, const char* expected_type,
                          source_position where) {
    fail_check(check_text(expression, expected_type) + "\nthrown instead: " + thrown_description(),
               where);
}

void fail_exception_thrown(const char* expression, source_position where) {
    std::string text = "check failed: ";
    text += expression;
    text += " throws nothing\nthrown: ";
    text += thrown_description();
    fail_check(std::move(text), where);
}

}  // namespace vesk_test::detail
