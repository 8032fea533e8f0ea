/*
 * Holds the option table and the two lookups that turn a typed name or letter into a position in
 * it. That position is the option's identity everywhere else: it indexes the scanned occurrences
 * and selects the row for help and for the check of unstable options. The table is constant, so
 * lookups share no changing state and need no set-up.
 */
#include "runner/options/option_table.hpp"

#include <algorithm>
#include <array>

namespace vesk_test::runner {

namespace {

using enum option_kind;

// Multi-line descriptions keep the indentation of their source; the help
// re-flow strips it.
constexpr std::string_view color_description =
    "Configure coloring of output:\n"
    "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "            always = always colorize output;\n"
    "            never  = never colorize output;\n";

// This is only text; the accepted values are compared in the `format` step of the options builder,
// so a new one has to be added there as well. The help shows the line for json as "json = Output a
// json document;", with its indentation and double blanks gone.
constexpr std::string_view format_description =
    "Configure formatting of output:\n"
    "            pretty = Print verbose output;\n"
    "            terse  = Display one character per test;\n"
    "            json   = Output a json document;\n"
    "            junit  = Output a JUnit document\n";

// Names the one value that the builder accepts after -Z.
constexpr std::string_view unstable_description =
    "Enable flags accepted only on the development build:\n"
    "            unstable-options = Allow use of experimental features\n";

// The empty source lines only help reading here: the help listing drops them. The variable names
// are spelled out by hand, while the lookup uses constants, so the two have to be kept in step.
constexpr std::string_view report_time_description =
    "Show execution time of each test.\n"
    "\n"
    "Threshold values for colorized output can be configured via\n"
    "`VESK_TEST_TIME_UNIT`, `VESK_TEST_TIME_INTEGRATION` and\n"
    "`VESK_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse\n";

// Names the same variables as the text above, because both options lead to the same reading of the
// limits; this one also turns on their enforcement.
constexpr std::string_view ensure_time_description =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "Threshold values for this option can be configured via\n"
    "`VESK_TEST_TIME_UNIT`, `VESK_TEST_TIME_INTEGRATION` and\n"
    "`VESK_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.\n";

// A row's position must equal its `option_id`: "help" is row 8, as `opt_help` is 8. Two swapped
// rows still compile, but each name would then set the other's option. A row too many does not
// compile, whereas a missing one leaves an empty row at the end. An unstable option placed earlier
// is also reported earlier, and `nocapture` has to stay last because the help lists the rows
// before it.
constexpr std::array<option_spec, option_count> table{{
    {"include-ignored", '\0', flag, "", false, "Run ignored and not ignored tests"},
    {"ignored", '\0', flag, "", false, "Run only ignored tests"},
    {"force-run-in-process", '\0', flag, "", true,
     "Forces tests to run in-process when built with -fno-exceptions"},
    {"exclude-should-panic", '\0', flag, "", true, "Excludes tests marked as should_fail"},
    {"test", '\0', flag, "", false, "Run tests and not benchmarks"},
    {"bench", '\0', flag, "", false, "Run benchmarks instead of tests"},
    {"list", '\0', flag, "", false, "List all tests and benchmarks"},
    {"fail-fast", '\0', flag, "", true, "Don't start new tests after the first failure"},
    {"help", 'h', flag, "", false, "Display this message"},
    {"logfile", '\0', value, "PATH", false, "Write logs to the specified file (deprecated)"},
    {"no-capture", '\0', flag, "", false,
     "don't capture stdout/stderr of each task, allow printing directly"},
    {"test-threads", '\0', value, "n_threads", false,
     "Number of threads used for running tests in parallel"},
    {"skip", '\0', repeatable_value, "FILTER", false,
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {"quiet", 'q', flag, "", false,
     "Display one character per test instead of one line. Alias to --format=terse"},
    {"exact", '\0', flag, "", false, "Exactly match filters rather than by substring"},
    {"color", '\0', value, "auto|always|never", false, color_description},
    // Only the json and junit values are unstable; validation gates those.
    {"format", '\0', value, "pretty|terse|json|junit", false, format_description},
    {"show-output", '\0', flag, "", false, "Show captured stdout of successful tests"},
    {"", 'Z', value, "unstable-options", false, unstable_description},
    {"report-time", '\0', flag, "", true, report_time_description},
    {"ensure-time", '\0', flag, "", true, ensure_time_description},
    {"shuffle", '\0', flag, "", true, "Run tests in random order"},
    {"shuffle-seed", '\0', value, "SEED", true,
     "Run tests in random order; seed the random number generator with SEED"},
    {"nocapture", '\0', flag, "", false, "Deprecated, use `--no-capture`"},
}};

// Takes any predicate over a row and returns the first match, so a name used twice would always
// give the earlier row.
std::optional<option_id> find_option(auto matches) {
    const auto found = std::find_if(table.begin(), table.end(), matches);
    if (found == table.end()) {
        return std::nullopt;
    }
    // The distance from the start is the row number, which is a valid `option_id` because rows and
    // enumerators share one order.
    return static_cast<option_id>(found - table.begin());
}

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run and may
// be kept.
std::span<const option_spec, option_count> option_table() {
    return table;
}

std::optional<option_id> find_long_option(std::string_view name) {
    // The -Z row has an empty long name, so an empty name would match it without this check.
    if (name.empty()) {
        return std::nullopt;
    }
    return find_option(
        [name](const option_spec& entry_def) { return entry_def.long_name == name; });
}

std::optional<option_id> find_short_option(char letter) {
    // Rows without a short letter store '\0', so that character would otherwise match the first of
    // them, `include-ignored`.
    if (letter == '\0') {
        return std::nullopt;
    }
    return find_option(
        [letter](const option_spec& entry_def) { return entry_def.short_letter == letter; });
}

}  // namespace vesk_test::runner
