// The header every test file includes: cases, checks, failures, fixtures,
// exception checks, approximate values, subcases and template cases. It is
// kept light (no <string>, no streams): what fewer files use has a header
// of its own beside it, and <vesk_test/all.hpp> includes them all.
//
//     #include <vesk_test/vesk_test.hpp>
//
//     VESK_TEST(sums_small_numbers) {
//         VESK_CHECK(1 + 1 == 2);
//     }
//
// The other headers: <vesk_test/programs.hpp> (running a program in an
// isolated home, files, results), <vesk_test/golden.hpp> (golden files),
// <vesk_test/tables.hpp> (tables of cases), <vesk_test/matchers.hpp>
// (VESK_CHECK_THAT and its matchers), <vesk_test/threads.hpp> (handing the
// case to a thread), <vesk_test/death.hpp> (death checks),
// <vesk_test/add_case.hpp> (cases added at run time), <vesk_test/bench.hpp>
// (benchmarks).
//
// Link the executable with `vesk_test::main` (a `main` that runs every
// registered case) or with `vesk_test::runner` and call `vesk_test::run_main`.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <type_traits>
#if __cplusplus > 201703L && defined(__has_include)
#if __has_include(<source_location>)
#include <source_location>
#endif
#endif

#include "runner/library/expression.hpp"
#include "runner/library/value_text.hpp"

namespace vesk_test {

// Where a check or a failure is written in the author's source. The column
// comes from __builtin_COLUMN where the compiler has it (clang), else from
// std::source_location (GCC under C++20); it is 0 only where neither exists
// (GCC compiling the author's code as C++17). For VESK_CHECK and VESK_EXPECT
// it is the column of the check's name.
struct source_position {
    const char* file = "";
    unsigned line = 0;
    unsigned column = 0;

#if defined(__has_builtin) && __has_builtin(__builtin_COLUMN)
    static constexpr source_position here(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) {
        return {file, line, column};
    }
#elif defined(__cpp_lib_source_location)
    static constexpr source_position here(
        std::source_location at = std::source_location::current()) {
        return {at.file_name(), at.line(), at.column()};
    }
#else
    static constexpr source_position here(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
        return {file, line, 0};
    }
#endif
};

// A text the library takes: a C string, or anything with data() and size()
// of char (std::string, std::string_view). It refers to the text; the
// library copies what it keeps.
class text_ref {
  public:
    constexpr text_ref() = default;
    constexpr text_ref(const char* text) : data_(text), size_(length(text)) {}
    template <class T, class = std::enable_if_t<detail::is_text<T>::value &&
                                                !std::is_pointer_v<T> && !std::is_array_v<T>>>
    constexpr text_ref(const T& text) : data_(text.data()), size_(text.size()) {}
    constexpr text_ref(const char* data, std::size_t size) : data_(data), size_(size) {}

    constexpr const char* data() const { return data_; }
    constexpr std::size_t size() const { return size_; }

  private:
    static constexpr std::size_t length(const char* text) {
        std::size_t size = 0;
        while (text[size] != '\0') {
            ++size;
        }
        return size;
    }
    const char* data_ = "";
    std::size_t size_ = 0;
};

// Fails the running case: writes the failure report naming `where` (by
// default the caller's own line) and ends the case's body.
[[noreturn]] void fail(text_ref message, source_position where = source_position::here());

// Ends the running case as ignored, with the reason where reports show an
// ignored case's reason: for a case that finds at run time that it cannot run.
[[noreturn]] void skip(text_ref reason);
[[noreturn]] void skip();

// --- Case attributes: written after the case name, e.g.
//     VESK_TEST(slow_case, vesk_test::ignored("needs a network")) { ... }

struct attribute {
    enum class what { ignored, expected_failure, tags };
    what kind;
    bool has_text = false;
    text_ref text;
};

// The case is skipped unless the run asks for ignored cases; the reason, when
// given, appears in reports.
constexpr attribute ignored() {
    return {attribute::what::ignored, false, {}};
}
constexpr attribute ignored(text_ref reason) {
    return {attribute::what::ignored, true, reason};
}

// The case passes only when its body fails; with `text`, only when the
// failure message contains that text.
constexpr attribute expected_failure() {
    return {attribute::what::expected_failure, false, {}};
}
constexpr attribute expected_failure(text_ref text) {
    return {attribute::what::expected_failure, true, text};
}

namespace detail {
// The attribute of vesk_test::tags: the names kept for the process's
// lifetime; a name that is no tag is kept for the run to refuse at its start.
attribute tag_attribute(std::initializer_list<text_ref> names);
}  // namespace detail

// Tags that a run selects by (VESK_TEST_TAGS) and that CTest sees as labels:
// vesk_test::tags("db", "slow"). A tag is lower-case letters, digits, `_`
// and `-`; any other name stops the run at its start.
template <class... Names>
attribute tags(const Names&... names) {
    return detail::tag_attribute({text_ref(names)...});
}

// The timer handed to a benchmark body (VESK_BENCHMARK below; include
// <vesk_test/bench.hpp> to use it).
namespace runner {
class bencher;
}
using runner::bencher;

// Runs every registered case as the command line asks and ends the process
// (what `vesk_test::main` calls).
[[noreturn]] void run_main(int argc, char** argv);

namespace detail {

using plain_body = void (*)();
using bench_body = void (*)(bencher&);

// Where a case's name is declared: the macro's line, and the column after
// the macro's opening parenthesis when the macro starts its line.
struct declared_at {
    const char* file;
    unsigned line;
    unsigned name_column;
};

// Adds a case to the registry when constructed (before `main`).
struct registration {
    registration(const char* name, declared_at where, plain_body body,
                 std::initializer_list<attribute> attributes);
    registration(const char* name, declared_at where, bench_body body,
                 std::initializer_list<attribute> attributes);
};

// With VESK_TEST_BREAK=1 and a debugger attached, a failed check stops in
// the debugger in the check's own frame before it reports.
bool stop_in_debugger_wanted();
void stop_in_debugger();
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VESK_TEST_DETAIL_DEBUGGER_STOP() __asm__ volatile("int3")
#else
#define VESK_TEST_DETAIL_DEBUGGER_STOP() ::vesk_test::detail::stop_in_debugger()
#endif

// A failed VESK_CHECK ends the body; a failed VESK_EXPECT lets it go on.
enum class check_kind { ending, continuing };

// Records and reports a failed check: "check failed: <text>", the operand
// lines, the message (when `message` is set), the diff. An ending check then
// ends the body, except on a thread of the author's own.
void check_failed(check_kind kind, const char* text, const text_out& operands,
                  const text_out* message, const text_out& diff, source_position where);

// Out of line and cold: a check's passing path is all that is inlined where
// the check stands, which keeps files of many checks quick to compile.
#if defined(__GNUC__)
#define VESK_TEST_DETAIL_COLD __attribute__((noinline, cold))
#else
#define VESK_TEST_DETAIL_COLD
#endif

// The failure of a check whose expression did not hold.
template <class E>
VESK_TEST_DETAIL_COLD void expression_failed(check_kind kind, const char* text,
                                             source_position where, const E& expression,
                                             const text_out* message) {
    text_out operands;
    show_operands(operands, expression);
    text_out diff;
    show_operand_diff(diff, expression);
    check_failed(kind, text, operands, message, diff, where);
}

// The bodies of VESK_CHECK and VESK_EXPECT, with and without a message.
template <class E>
void check_that(check_kind kind, const char* text, source_position where, const E& expression) {
    if (!holds(expression)) {
        if (stop_in_debugger_wanted()) {
            VESK_TEST_DETAIL_DEBUGGER_STOP();
        }
        expression_failed(kind, text, where, expression, nullptr);
    }
}

// A message's text: a C string or anything with data() and size() of char.
template <class M>
void show_message_text(text_out& out, const M& text) {
    if constexpr (std::is_convertible_v<const M&, const char*>) {
        out.append(static_cast<const char*>(text));
    } else {
        static_assert(is_text<M>::value,
                      "the message of a check must be a text (a C string, std::string or "
                      "std::string_view), or a function that returns one");
        const text_bytes bytes = text_of(text);
        out.append(bytes.data, bytes.size);
    }
}
// The message is a text, or a function that returns one: that function is
// called only when the check fails, so it may use what the check guards
// (VESK_CHECK(p != nullptr, [&] { return "p is " + p->name; })).
template <class M>
void show_message(text_out& out, const M& message) {
    if constexpr (std::is_invocable_v<const M&>) {
        show_message_text(out, message());
    } else {
        show_message_text(out, message);
    }
}
template <class E, class M>
void check_that(check_kind kind, const char* text, source_position where, const E& expression,
                const M& message) {
    if (!holds(expression)) {
        if (stop_in_debugger_wanted()) {
            VESK_TEST_DETAIL_DEBUGGER_STOP();
        }
        text_out shown;
        show_message(shown, message);
        expression_failed(kind, text, where, expression, &shown);
    }
}
template <class E, class M, class... More>
void check_that(check_kind, const char*, source_position, const E&, const M&, const More&...) {
    static_assert(sizeof...(More) == 0, "a check takes an expression and at most one message");
}

}  // namespace detail

}  // namespace vesk_test

// Defines and registers a case named `name` (an identifier), optionally with
// attributes: VESK_TEST(name) { body } or VESK_TEST(name, vesk_test::ignored()) { body }.
// (The extra comma gives the attribute list an argument even when none is
// written, which C++17 requires; a braced list takes the trailing comma.)
#define VESK_TEST(...) VESK_DETAIL_TEST(__VA_ARGS__, )
#define VESK_DETAIL_TEST(name, ...)                                                                \
    static void vesk_test_case_##name();                                                           \
    static const ::vesk_test::detail::registration vesk_test_registration_##name{                  \
        #name, {__FILE__, __LINE__, sizeof("VESK_TEST(")}, &vesk_test_case_##name, {__VA_ARGS__}}; \
    static void vesk_test_case_##name()

// Defines and registers a benchmark named `name`; `timer` names the body's
// vesk_test::bencher&: VESK_BENCHMARK(name, timer) { timer.iter([] { ... }); }.
#define VESK_BENCHMARK(...) VESK_DETAIL_BENCHMARK(__VA_ARGS__, )
#define VESK_DETAIL_BENCHMARK(name, timer, ...)                                   \
    static void vesk_test_case_##name(::vesk_test::bencher&);                     \
    static const ::vesk_test::detail::registration vesk_test_registration_##name{ \
        #name,                                                                    \
        {__FILE__, __LINE__, sizeof("VESK_BENCHMARK(")},                          \
        &vesk_test_case_##name,                                                   \
        {__VA_ARGS__}};                                                           \
    static void vesk_test_case_##name(::vesk_test::bencher& timer)

// VESK_CHECK(expression) or VESK_CHECK(expression, message): when the
// expression is false, fails the case with "check failed: <expression>", for a
// comparison (==, !=, <, <=, >, >=) the lines "  left: <value>" and
// " right: <value>" (see vesk_test::value_text), the message when given, and a
// line diff when two texts differ on several lines; the report names this line.
#define VESK_CHECK VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_ENDING

// The same report as VESK_CHECK, but the body goes on; the case fails when the
// body ends.
#define VESK_EXPECT VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_CONTINUING

// The position of the check's first character. The check's name is a macro
// without arguments, so that the position is taken where that name is
// written (clang places a function-like macro's expansion at its closing
// parenthesis), then the macro with the arguments takes it up. A switch with
// only a default label holds the position, since it takes a statement after
// it without the ambiguity of an unbraced `if`.
#define VESK_TEST_DETAIL_AT_START                                                                  \
    switch (                                                                                       \
        const ::vesk_test::source_position vesk_test_at = ::vesk_test::source_position::here(); 0) \
    default:
// The text is taken here, where the arguments are still as written: a macro
// among them (NULL, say) shows as written, not as what it expands to.
#define VESK_TEST_DETAIL_CHECK_ENDING(...) VESK_TEST_DETAIL_CHECK(ending, #__VA_ARGS__, __VA_ARGS__)
#define VESK_TEST_DETAIL_CHECK_CONTINUING(...) \
    VESK_TEST_DETAIL_CHECK(continuing, #__VA_ARGS__, __VA_ARGS__)

// `decomposer{} <= a == b` is what the decomposition needs, not a slip: the
// compilers' warning about it is off for the check's own statement.
#if defined(__GNUC__)
#define VESK_TEST_DETAIL_NO_PARENTHESES_WARNING \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wparentheses\"")
#define VESK_TEST_DETAIL_WARNINGS_BACK _Pragma("GCC diagnostic pop")
#else
#define VESK_TEST_DETAIL_NO_PARENTHESES_WARNING
#define VESK_TEST_DETAIL_WARNINGS_BACK
#endif

#define VESK_TEST_DETAIL_CHECK(kind, text, ...)                                                    \
    do {                                                                                           \
        VESK_TEST_DETAIL_NO_PARENTHESES_WARNING                                                    \
        ::vesk_test::detail::check_that(::vesk_test::detail::check_kind::kind, text, vesk_test_at, \
                                        ::vesk_test::detail::decomposer{} <= __VA_ARGS__);         \
        VESK_TEST_DETAIL_WARNINGS_BACK                                                             \
    } while (false)

// Approximate values, exception checks, fixtures, subcases and template cases.
#include "runner/library/approx.hpp"
#include "runner/library/fixture.hpp"
#include "runner/library/subcase.hpp"
#include "runner/library/template_case.hpp"
#include "runner/library/throws.hpp"
