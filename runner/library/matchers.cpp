// The non-template pieces of the matchers: regular expressions, and the
// failures of VESK_CHECK_THROWS_WITH.
#include "runner/library/matchers.hpp"

#include <exception>
#include <regex>

#include "runner/execution/exception_type.hpp"
#include "runner/execution/failure.hpp"

namespace vesk_test::detail {

struct compiled_regex {
    std::regex regex;
};

std::shared_ptr<const compiled_regex> compile_regex(const std::string& pattern,
                                                    source_position where) {
    try {
        return std::make_shared<const compiled_regex>(
            compiled_regex{std::regex(pattern, std::regex::ECMAScript)});
    } catch (const std::regex_error& e) {
        fail("matches(" + render_value(pattern) + "): not a regular expression: " + e.what(),
             where);
    }
}

bool regex_matches_whole(const compiled_regex& regex, std::string_view text) {
    return std::regex_match(text.begin(), text.end(), regex.regex);
}

namespace {

void fail_with_lines(const char* text, const std::string& lines, source_position where) {
    text_out shown;
    shown.append(lines.data(), lines.size());
    check_failed(check_kind::ending, text, shown, nullptr, text_out(), where);
}

}  // namespace

void fail_nothing_thrown_with(const char* text, source_position where) {
    fail_with_lines(text, "nothing was thrown\n", where);
}

const char* handled_what() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return nullptr;
    }
}

void fail_not_standard_thrown(const char* text, source_position where) {
    fail_with_lines(text,
                    "thrown instead: a value of type `" + runner::current_exception_type() + "`\n",
                    where);
}

void fail_thrown_what(const char* text, const char* what, const std::string& expected,
                      source_position where) {
    fail_with_lines(text, "  what(): " + render_value(what) + "\nexpected: " + expected, where);
}

}  // namespace vesk_test::detail
