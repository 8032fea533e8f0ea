// Command line and environment settings: run options, errors, fatal settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "runner/options/command_line.hpp"
#include "runner/options/option_table.hpp"
#include "runner/options/options.hpp"
#include "runner/options/settings.hpp"

namespace {

using namespace std::chrono_literals;
using env_map = std::map<std::string, std::string, std::less<>>;

// Shared ending of the gate messages. The expected text is built by joining, so "The \"shuffle\"
// flag" plus this tail is the whole message, and a change in the wording is made here once. The
// two errors about -Z itself have their own text and don't use it.
const std::string gate_tail = " is only accepted on the development build with -Z unstable-options";
// Smallest environment in which -Z unstable-options is accepted. It opens nothing by itself: a
// gated flag given with this map but without -Z is still rejected, as the --fail-fast row of the
// rejection test shows.
const env_map dev_build = {{"VESK_TEST_DEVBUILD", "1"}};

// Builds a settings source from a map, so the tests don't depend on the real process environment.
// The map is taken by value and moved into the closure, which lets the result outlive the caller's
// argument. A missing name gives nullopt while an empty value gives an empty string, and several
// tests rest on that difference. The std::less<> in env_map lets find take the string_view without
// building a string.
vesk_test::runner::setting_lookup lookup_in(env_map env) {
    return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
        const auto found = env.find(name);
        if (found == env.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

// Runs the interpreter on arguments written without a program name. The first element is taken as
// the program name, so "prog" is put in front; without it the first real argument would be used up
// in that place. The insertion changes a local copy, so the caller's list stays as written for
// failure messages.
vesk_test::runner::interpretation interpret(std::vector<std::string> args,
                                            const env_map& env = {}) {
    args.insert(args.begin(), "prog");
    return vesk_test::runner::interpret_command_line(args, lookup_in(env));
}

// For tests that expect success: unwraps the run options and reports the other outcomes as test
// failures. ADD_FAILURE is used because the ASSERT macros return without a value and so can't
// stand in a function that returns one. After a failure the caller gets default options and
// carries on, so further mismatches in the same test may just follow from the first.
vesk_test::runner::run_options options_of(std::vector<std::string> args, const env_map& env = {}) {
    auto outcome = interpret(args, env);
    if (const auto* error = std::get_if<vesk_test::runner::option_error>(&outcome)) {
        ADD_FAILURE() << "unexpected error: " << error->message;
    } else if (const auto* failure = std::get_if<vesk_test::runner::setting_failure>(&outcome)) {
        ADD_FAILURE() << "unexpected setting failure: " << failure->message;
    } else if (std::holds_alternative<vesk_test::runner::help_request>(outcome)) {
        ADD_FAILURE() << "unexpected help";
    } else {
        // The three other outcomes have been ruled out above. If the variant gained another
        // alternative, this std::get would throw instead of naming it, so such an alternative
        // needs its own branch.
        return std::get<vesk_test::runner::run_options>(outcome);
    }
    return {};
}

// Formats an argument list for failure messages. The brackets keep empty arguments and argument
// borders visible: {"a", ""} becomes [a][], which plain joining would show as a.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        text += "[" + arg + "]";
    }
    return text;
}

// The ids are used as indexes into option_table(), so the enumerators and the table rows must stay
// in the same order. If a row is moved without its id, the display name found at that index no
// longer matches and the id is printed.
TEST(OptionTable, IdsNameTheirRows) {
    const std::vector<std::pair<vesk_test::runner::option_id, std::string_view>> ids = {
        {vesk_test::runner::opt_include_ignored, "include-ignored"},
        {vesk_test::runner::opt_ignored, "ignored"},
        {vesk_test::runner::opt_force_run_in_process, "force-run-in-process"},
        {vesk_test::runner::opt_exclude_should_panic, "exclude-should-panic"},
        {vesk_test::runner::opt_test, "test"},
        {vesk_test::runner::opt_bench, "bench"},
        {vesk_test::runner::opt_list, "list"},
        {vesk_test::runner::opt_fail_fast, "fail-fast"},
        {vesk_test::runner::opt_help, "help"},
        {vesk_test::runner::opt_logfile, "logfile"},
        {vesk_test::runner::opt_no_capture, "no-capture"},
        {vesk_test::runner::opt_test_threads, "test-threads"},
        {vesk_test::runner::opt_skip, "skip"},
        {vesk_test::runner::opt_quiet, "quiet"},
        {vesk_test::runner::opt_exact, "exact"},
        {vesk_test::runner::opt_color, "color"},
        {vesk_test::runner::opt_format, "format"},
        {vesk_test::runner::opt_show_output, "show-output"},
        {vesk_test::runner::opt_unstable_z, "Z"},
        {vesk_test::runner::opt_report_time, "report-time"},
        {vesk_test::runner::opt_ensure_time, "ensure-time"},
        {vesk_test::runner::opt_shuffle, "shuffle"},
        {vesk_test::runner::opt_shuffle_seed, "shuffle-seed"},
        {vesk_test::runner::opt_nocapture, "nocapture"},
    };
    // Makes the list above complete: an option added to the table and counted in option_count but
    // not listed here stops the test before the names are compared.
    ASSERT_EQ(ids.size(), vesk_test::runner::option_count);
    for (const auto& [id, name] : ids) {
        EXPECT_EQ(vesk_test::runner::option_table()[id].display_name(), name) << id;
    }
}

// One rejected command line: the arguments without the program name, the settings visible to the
// lookup, and the full message, which is compared exactly and not as a part of a longer text.
struct error_case {
    std::vector<std::string> args;
    env_map env;
    std::string message;
};

// Besides the wording, the rows fix which problem is reported when there are several. Parser
// errors come first, then the -Z value, then the flag gates, then values. With --shuffle and
// --test-threads 0 the gate message wins; a thread count of 0 wins over a bad colour, and a bad
// colour over a bad format. Moving a check in the interpreter changes the answer for these rows
// even if each message is unchanged.
TEST(ParseCommandLine, RejectsWithTheFixedMessages) {
    const std::vector<error_case> cases = {
        // Parser errors.
        {{"-x"}, {}, "Unrecognized option: 'x'"},
        {{"-qx"}, {}, "Unrecognized option: 'x'"},
        {{"--frobnicate=1"}, {}, "Unrecognized option: 'frobnicate'"},
        {{"--Quiet"}, {}, "Unrecognized option: 'Quiet'"},
        {{"--tes"}, {}, "Unrecognized option: 'tes'"},
        {{"-q\xC3\xA9"}, {}, "Unrecognized option: '\xC3\xA9'"},
        {{"--=x"}, {}, "Unrecognized option: ''"},
        {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
        {{"--q=x"}, {}, "Option 'q' does not take an argument"},
        {{"--nocapture="}, {}, "Option 'nocapture' does not take an argument"},
        {{"--skip"}, {}, "Argument to option 'skip' missing"},
        {{"-qZ"}, {}, "Argument to option 'Z' missing"},
        {{"--Z"}, {}, "Argument to option 'Z' missing"},
        {{"--test-threads", "2", "--test-threads", "3"},
         {},
         "Option 'test-threads' given more than once"},
        {{"-q", "-q"}, {}, "Option 'quiet' given more than once"},
        {{"--help", "-h"}, {}, "Option 'help' given more than once"},
        {{"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"},
        {{"-Zunstable-options", "--Z", "unstable-options"},
         dev_build,
         "Option 'Z' given more than once"},
        // Duplicates are checked in table order, after the scan.
        {{"--list", "--list", "--ignored", "--ignored"},
         {},
         "Option 'ignored' given more than once"},
        // An unknown name wins over a duplicate wherever it stands.
        {{"-q", "--bogus", "-q"}, {}, "Unrecognized option: 'bogus'"},
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        // The two errors about -Z.
        {{"-Z", "unstable-options"},
         {},
         "the option `Z` is only accepted on the development build"},
        {{"--format", "json", "-Z", "unstable-options"},
         {},
         "the option `Z` is only accepted on the development build"},
        {{"-Z", "other"}, {}, "the option `Z` is only accepted on the development build"},
        {{"-Z", "other"}, dev_build, "Unrecognized option to `Z`"},
        {{"-Z", "other", "--fail-fast"}, dev_build, "Unrecognized option to `Z`"},
        // The nine gate messages; the development-build setting alone opens nothing.
        {{"--force-run-in-process"}, {}, "The \"force-run-in-process\" flag" + gate_tail},
        {{"--exclude-should-panic"}, {}, "The \"exclude-should-panic\" flag" + gate_tail},
        {{"--fail-fast"}, dev_build, "The \"fail-fast\" flag" + gate_tail},
        {{"--report-time"}, {}, "The \"report-time\" flag" + gate_tail},
        {{"--ensure-time"}, {}, "The \"ensure-time\" flag" + gate_tail},
        {{"--shuffle"}, {}, "The \"shuffle\" flag" + gate_tail},
        {{"--shuffle-seed", "1"}, {}, "The \"shuffle-seed\" option" + gate_tail},
        {{"--format", "json"}, dev_build, "The \"json\" format" + gate_tail},
        {{"--format=junit"}, {}, "The \"junit\" format" + gate_tail},
        // First problem in validation order wins.
        {{"--shuffle", "--fail-fast"}, {}, "The \"fail-fast\" flag" + gate_tail},
        {{"--ensure-time", "--report-time"}, {}, "The \"report-time\" flag" + gate_tail},
        {{"--shuffle", "--test-threads", "0"}, {}, "The \"shuffle\" flag" + gate_tail},
        {{"--format", "json", "--include-ignored", "--ignored"},
         {},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--include-ignored", "--ignored"},
         {},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--color", "x", "--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--format", "x", "--color", "x"},
         {},
         "argument for --color must be auto, always, or never (was x)"},
        // Number errors and the zero thread count.
        {{"--test-threads", "-1"},
         {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads", "18446744073709551616"},
         {},
         "argument for --test-threads must be a number > 0 (error: number too large to fit in "
         "target type)"},
        {{"--test-threads="},
         {},
         "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
         "string)"},
        {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "+0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "00"}, {}, "argument for --test-threads must not be 0"},
        {{"-Z", "unstable-options", "--shuffle-seed", "abc"},
         dev_build,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Z", "unstable-options", "--shuffle-seed="},
         dev_build,
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
         "string)"},
        // Colour and format values.
        {{"--color", "Always"},
         {},
         "argument for --color must be auto, always, or never (was Always)"},
        {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
        {{"--format", "JSON"},
         {},
         "argument for --format must be pretty, terse, json or junit (was JSON)"},
        {{"-q", "--format="},
         {},
         "argument for --format must be pretty, terse, json or junit (was )"},
    };
    for (const auto& c : cases) {
        const auto outcome = interpret(c.args, c.env);
        // The pointer refers into outcome, so outcome has to be a named variable that lives until
        // the message has been compared.
        const auto* error = std::get_if<vesk_test::runner::option_error>(&outcome);
        // This has to be an ASSERT because the pointer is dereferenced on the next line. It ends
        // the whole test, so the rows after a wrong outcome are not tried in that run.
        ASSERT_NE(error, nullptr) << joined(c.args);
        EXPECT_EQ(error->message, c.message) << joined(c.args);
    }
}

TEST(ParseCommandLine, DefaultsWithoutArguments) {
    // Calls the interpreter directly, since the interpret helper would add a program name. A list
    // that is wholly empty must give the same defaults as one with just the program name, so the
    // interpreter may not assume that a first element exists.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"prog"}}) {
        auto outcome = vesk_test::runner::interpret_command_line(args, lookup_in({}));
        ASSERT_TRUE(std::holds_alternative<vesk_test::runner::run_options>(outcome));
        const auto& o = std::get<vesk_test::runner::run_options>(outcome);
        EXPECT_FALSE(o.list_only);
        EXPECT_TRUE(o.filters.empty());
        EXPECT_FALSE(o.exact_filter_match);
        EXPECT_FALSE(o.force_in_process);
        EXPECT_FALSE(o.exclude_expected_failures);
        EXPECT_EQ(o.ignored_cases, vesk_test::runner::ignored_mode::skip);
        // Plain tests run and benchmarks don't unless asked for. --bench alone swaps the two, and
        // giving both flags turns both on, as the PlainFlags test checks.
        EXPECT_TRUE(o.run_cases);
        EXPECT_FALSE(o.run_benchmarks);
        // The path is tested for presence here and compared with text in other tests, so no log
        // file is a state of its own and differs from a path such as "-".
        EXPECT_FALSE(o.log_path);
        EXPECT_FALSE(o.capture_disabled);
        EXPECT_EQ(o.color_mode, vesk_test::runner::color_mode::automatic);
        EXPECT_EQ(o.report_format, vesk_test::runner::report_format::pretty);
        EXPECT_FALSE(o.shuffle_order);
        EXPECT_FALSE(o.shuffle_seed);
        EXPECT_FALSE(o.thread_count);
        EXPECT_TRUE(o.skip_filters.empty());
        EXPECT_FALSE(o.time_limits);
        EXPECT_FALSE(o.stop_at_first_failure);
        EXPECT_FALSE(o.show_output);
    }
}

// Help wins over gates, bad values and conflicting options: the last row holds a closed flag, a
// wrong -Z value and a bad colour and still yields help. Parser errors come earlier, though, so
// --help with an unknown name or a second -h is an error, as the rejection test shows.
TEST(ParseCommandLine, HelpComesBeforeEveryValueCheck) {
    const std::vector<std::vector<std::string>> asks = {
        {"-h"},
        {"--h"},
        {"-qh"},
        {"--help", "--test-threads", "0"},
        {"--include-ignored", "--ignored", "--help"},
        {"--shuffle", "-Z", "nope", "--color", "x", "-h"},
    };
    for (const auto& args : asks) {
        const auto outcome = interpret(args);
        const auto* help = std::get_if<vesk_test::runner::help_request>(&outcome);
        ASSERT_NE(help, nullptr) << joined(args);
        // The name is the first element of the argument list, here the one that interpret
        // inserted.
        EXPECT_EQ(help->program_name, "prog");
    }
}

// Quiet just changes the default format to terse; an explicit --format wins, so -q with --format
// pretty gives pretty. In -qZunstable-options the q is read as a flag and then Z takes the rest of
// the argument as its value, so a single argument both sets quiet and opens the gate.
TEST(ParseCommandLine, ReportFormatFollowsQuietAndFormat) {
    using vesk_test::runner::report_format;
    const env_map unstable_env = {{"VESK_TEST_DEVBUILD", ""}};
    const std::vector<std::pair<std::vector<std::string>, report_format>> cases = {
        {{"-q"}, report_format::terse},
        {{"--q"}, report_format::terse},
        {{"--quiet"}, report_format::terse},
        {{"-q", "--format", "pretty"}, report_format::pretty},
        {{"--format=terse"}, report_format::terse},
        // The empty development-build value counts as set.
        {{"--format", "json", "-Z", "unstable-options"}, report_format::json},
        {{"--Z", "unstable-options", "--format=junit"}, report_format::junit},
        {{"-qZunstable-options"}, report_format::terse},
        {{"-qZunstable-options", "--format", "json"}, report_format::json},
    };
    for (const auto& [args, expected] : cases) {
        EXPECT_EQ(options_of(args, unstable_env).report_format, expected) << joined(args);
    }
}

TEST(ParseCommandLine, ValueOptionsTakeTheNextArgumentWhateverItIs) {
    // The argument after --skip is its value even if it looks like an option. So --exact ends up
    // in the skip list and exact matching stays off.
    const auto skip = options_of({"--skip", "--exact"});
    EXPECT_EQ(skip.skip_filters, std::vector<std::string>{"--exact"});
    EXPECT_FALSE(skip.exact_filter_match);

    // Skip may be repeated, unlike --test-threads, for which a second use is an error. The values
    // keep their order, both spellings mix, and the duplicate "a" is kept.
    EXPECT_EQ(options_of({"--skip", "a", "--skip=b", "--skip", "a"}).skip_filters,
              (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(options_of({"--logfile", "-"}).log_path, "-");
}

TEST(ParseCommandLine, FreeArgumentsBecomeFilters) {
    // The -- itself is dropped and what follows it is taken as filters. The checks on list_only
    // and report_format show that --list and -q after it have no effect as options.
    const auto ended = options_of({"a", "--", "--list", "b", "-q"});
    EXPECT_EQ(ended.filters, (std::vector<std::string>{"a", "--list", "b", "-q"}));
    EXPECT_FALSE(ended.list_only);
    EXPECT_EQ(ended.report_format, vesk_test::runner::report_format::pretty);

    // Options are still recognised after a free argument, so --list between the two x filters
    // works. A lone dash and an empty argument count as filters, and the repeated x is kept.
    const auto mixed = options_of({"-", "x", "--list", "x", ""});
    EXPECT_EQ(mixed.filters, (std::vector<std::string>{"-", "x", "x", ""}));
    EXPECT_TRUE(mixed.list_only);
}

TEST(ParseCommandLine, ThreadCount) {
    // A leading plus sign and leading zeros are accepted, and 007 is read as decimal 7. The same
    // rule makes +0 and 00 equal to zero in the rejection test.
    EXPECT_EQ(options_of({"--test-threads=+4"}).thread_count, 4u);
    EXPECT_EQ(options_of({"--test-threads", "007"}).thread_count, 7u);
    // The largest value is tried where std::size_t has 64 bits, because a narrower type can't hold
    // it. One more, 18446744073709551616, is the "number too large" row of the rejection test.
    if constexpr (std::numeric_limits<std::size_t>::max() == 18446744073709551615u) {
        EXPECT_EQ(options_of({"--test-threads", "18446744073709551615"}).thread_count,
                  std::numeric_limits<std::size_t>::max());
    }
}

TEST(ParseCommandLine, PlainFlags) {
    const auto o = options_of({"--exact", "--list", "--show-output", "--ignored", "--color",
                               "never", "--logfile", "out.txt", "--bench"});
    EXPECT_TRUE(o.exact_filter_match);
    EXPECT_TRUE(o.list_only);
    EXPECT_TRUE(o.show_output);
    EXPECT_EQ(o.ignored_cases, vesk_test::runner::ignored_mode::only);
    EXPECT_EQ(o.color_mode, vesk_test::runner::color_mode::never);
    EXPECT_EQ(o.log_path, "out.txt");
    EXPECT_TRUE(o.run_benchmarks);
    // --bench without --test turns ordinary tests off, although they are on by default. The pair
    // --bench --test further down shows how to get both.
    EXPECT_FALSE(o.run_cases);

    EXPECT_EQ(options_of({"--include-ignored"}).ignored_cases,
              vesk_test::runner::ignored_mode::include);
    EXPECT_EQ(options_of({"--color", "always"}).color_mode, vesk_test::runner::color_mode::always);
    EXPECT_EQ(options_of({"--color=auto"}).color_mode, vesk_test::runner::color_mode::automatic);
    const auto both = options_of({"--bench", "--test"});
    EXPECT_TRUE(both.run_cases);
    EXPECT_TRUE(both.run_benchmarks);
    EXPECT_TRUE(options_of({"--test"}).run_cases);
}

TEST(ParseCommandLine, CaptureFromOptionsAndSetting) {
    EXPECT_TRUE(options_of({"--nocapture"}).capture_disabled);
    EXPECT_TRUE(options_of({"--no-capture", "--nocapture"}).capture_disabled);
    // The command line wins: the setting "0" asks for capture but can't undo --no-capture.
    EXPECT_TRUE(options_of({"--no-capture"}, {{"VESK_TEST_NOCAPTURE", "0"}}).capture_disabled);
    // Exactly "0" leaves capture on, just as an unset variable does. The values below show that
    // the text is compared and not read as a number or a truth word: "00", "false" and the empty
    // string all turn capture off.
    EXPECT_FALSE(options_of({}, {{"VESK_TEST_NOCAPTURE", "0"}}).capture_disabled);
    for (const char* value : {"00", "1", "false", ""}) {
        EXPECT_TRUE(options_of({}, {{"VESK_TEST_NOCAPTURE", value}}).capture_disabled) << value;
    }
}

TEST(ParseCommandLine, UnstableOptionsUnderTheGate) {
    env_map env = dev_build;
    const auto o =
        options_of({"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic",
                    "--fail-fast", "--shuffle", "--shuffle-seed", "+18446744073709551615"},
                   env);
    EXPECT_TRUE(o.force_in_process);
    EXPECT_TRUE(o.exclude_expected_failures);
    EXPECT_TRUE(o.stop_at_first_failure);
    EXPECT_TRUE(o.shuffle_order);
    // The seed uses the full 64-bit range. The value given is the largest one, with a plus sign in
    // front, so a detour through a signed or narrower type would show up here.
    EXPECT_EQ(o.shuffle_seed, std::numeric_limits<std::uint64_t>::max());
    // Opening the gate does not set time limits; that takes --report-time or --ensure-time.
    EXPECT_FALSE(o.time_limits);

    // A seed alone does not switch shuffling on; that is the run's business.
    EXPECT_FALSE(options_of({"-Z", "unstable-options", "--shuffle-seed", "3"}, env).shuffle_order);
}

TEST(ParseCommandLine, ShuffleSettingsCountOnlyUnderTheGate) {
    const env_map settings = {{"VESK_TEST_SHUFFLE", "1"}, {"VESK_TEST_SHUFFLE_SEED", "bad"}};
    // The gate is closed here, so the malformed seed must be ignored. If it were parsed, the
    // outcome would be a setting failure and options_of would report it.
    const auto closed = options_of({}, settings);
    EXPECT_FALSE(closed.shuffle_order);
    EXPECT_FALSE(closed.shuffle_seed);

    env_map open = dev_build;
    // An empty value counts as set and turns shuffling on, while "0" below turns it off. The seed
    // setting accepts a plus sign like the option does.
    open["VESK_TEST_SHUFFLE"] = "";
    open["VESK_TEST_SHUFFLE_SEED"] = "+99";
    const auto o = options_of({"-Z", "unstable-options"}, open);
    EXPECT_TRUE(o.shuffle_order);
    EXPECT_EQ(o.shuffle_seed, 99u);

    open["VESK_TEST_SHUFFLE"] = "0";
    open["VESK_TEST_SHUFFLE_SEED"] = "bad";
    // The seed option replaces the setting altogether, so "bad" is not parsed and causes no
    // failure. The gate is open in this case, which means the option alone is what keeps the
    // setting from being read.
    const auto by_option = options_of({"-Z", "unstable-options", "--shuffle-seed", "5"}, open);
    EXPECT_FALSE(by_option.shuffle_order);
    EXPECT_EQ(by_option.shuffle_seed, 5u);
}

TEST(ParseCommandLine, TimeLimits) {
    env_map env = dev_build;
    // No time settings are in the map, so the built-in limits apply. --report-time leaves enforce
    // off, while --ensure-time further down turns it on; the limits are worked out the same way
    // for both.
    const auto built_in = options_of({"-Z", "unstable-options", "--report-time"}, env);
    ASSERT_TRUE(built_in.time_limits);
    EXPECT_FALSE(built_in.time_limits->enforce);
    EXPECT_EQ(built_in.time_limits->unit.warn, 50ms);
    EXPECT_EQ(built_in.time_limits->unit.critical, 100ms);
    EXPECT_EQ(built_in.time_limits->integration.warn, 500ms);
    EXPECT_EQ(built_in.time_limits->integration.critical, 1000ms);
    EXPECT_EQ(built_in.time_limits->doc_example.warn, 500ms);
    EXPECT_EQ(built_in.time_limits->doc_example.critical, 1000ms);

    // The form is warn,critical in milliseconds, so "500,2000" gives 500ms and 2000ms. Equal
    // numbers are allowed, zero included, since the rule is that warn may not be greater than
    // critical.
    env["VESK_TEST_TIME_UNIT"] = "500,2000";
    env["VESK_TEST_TIME_INTEGRATION"] = "+0,0";
    env["VESK_TEST_TIME_DOCTEST"] = "7,7";
    const auto set = options_of({"-Z", "unstable-options", "--ensure-time"}, env);
    ASSERT_TRUE(set.time_limits);
    EXPECT_TRUE(set.time_limits->enforce);
    EXPECT_EQ(set.time_limits->unit.warn, 500ms);
    EXPECT_EQ(set.time_limits->unit.critical, 2000ms);
    EXPECT_EQ(set.time_limits->integration.warn, 0ms);
    EXPECT_EQ(set.time_limits->integration.critical, 0ms);
    EXPECT_EQ(set.time_limits->doc_example.critical, 7ms);

    // Without --report-time or --ensure-time the settings are not read at all.
    env["VESK_TEST_TIME_UNIT"] = "garbage";
    EXPECT_FALSE(options_of({"-Z", "unstable-options"}, env).time_limits);
}

// Like error_case, but for command lines that are fine in themselves and fail on a malformed
// setting, which is a different alternative of the outcome.
struct setting_case {
    std::vector<std::string> args;
    env_map env;
    std::string message;
};

TEST(ParseCommandLine, MalformedSettingsStopWithTheirMessages) {
    const std::vector<std::string> report = {"-Z", "unstable-options", "--report-time"};
    // Adds the development build to a row's settings, without which -Z would be rejected before a
    // time or seed setting is read. The map is passed by value, and insert leaves keys that are
    // already there unchanged.
    const auto with = [](env_map extra) {
        extra.insert(dev_build.begin(), dev_build.end());
        return extra;
    };
    // A time value is split at its first comma and then both halves are parsed. "500,2000,3000"
    // therefore gives 500 and "2000,3000", and the second half is reported as not a number; ",5"
    // fails on its empty first half. "500" has no comma and gets the message about two numbers.
    // "2000,500" parses but breaks the order of warn and critical.
    const std::vector<setting_case> cases = {
        {report, with({{"VESK_TEST_TIME_UNIT", "500"}}),
         "Duration variable VESK_TEST_TIME_UNIT expected to have 2 numbers separated by comma, "
         "but got 500"},
        {report, with({{"VESK_TEST_TIME_INTEGRATION", "500,2000,3000"}}),
         "Duration value in variable VESK_TEST_TIME_INTEGRATION is expected to be a number, but "
         "got 2000,3000"},
        {report, with({{"VESK_TEST_TIME_DOCTEST", ",5"}}),
         "Duration value in variable VESK_TEST_TIME_DOCTEST is expected to be a number, but got "},
        {report, with({{"VESK_TEST_TIME_UNIT", "2000,500"}}),
         "Test execution warn time should be less or equal to the critical time"},
        // Unit, integration, documentation example: in that order.
        {report,
         with({{"VESK_TEST_TIME_UNIT", "1,2"},
               {"VESK_TEST_TIME_INTEGRATION", "x,1"},
               {"VESK_TEST_TIME_DOCTEST", "1"}}),
         "Duration value in variable VESK_TEST_TIME_INTEGRATION is expected to be a number, but "
         "got x"},
        {{"-Z", "unstable-options"},
         with({{"VESK_TEST_SHUFFLE_SEED", "-1"}}),
         "VESK_TEST_SHUFFLE_SEED is `-1`, should be a number."},
        // Time limits are worked out before the seed option is checked.
        {{"-Z", "unstable-options", "--ensure-time", "--shuffle-seed", "x"},
         with({{"VESK_TEST_TIME_DOCTEST", "9"}}),
         "Duration variable VESK_TEST_TIME_DOCTEST expected to have 2 numbers separated by "
         "comma, but got 9"},
    };
    for (const auto& c : cases) {
        const auto outcome = interpret(c.args, c.env);
        const auto* failure = std::get_if<vesk_test::runner::setting_failure>(&outcome);
        ASSERT_NE(failure, nullptr) << joined(c.args);
        EXPECT_EQ(failure->message, c.message) << joined(c.args);
    }
}

TEST(ParseCommandLine, ReadsOnlyTheSettingsItNeeds) {
    using names = std::set<std::string, std::less<>>;
    // Each row pairs a command line with the exact names looked up. An option that already decides
    // a value saves the lookup: --nocapture drops VESK_TEST_NOCAPTURE, and --shuffle with
    // --shuffle-seed drops both shuffle settings. A new or earlier lookup in the interpreter makes
    // a row fail.
    const std::vector<std::pair<std::vector<std::string>, names>> cases = {
        {{"prog", "--list"}, {"VESK_TEST_NOCAPTURE"}},
        // The gate rejects without looking anything up.
        {{"prog", "--report-time", "--shuffle"}, {}},
        {{"prog", "--nocapture", "--test-threads", "2"}, {}},
        {{"prog", "-Z", "unstable-options", "--no-capture"},
         {"VESK_TEST_DEVBUILD", "VESK_TEST_SHUFFLE", "VESK_TEST_SHUFFLE_SEED"}},
        {{"prog", "-Z", "unstable-options", "--ensure-time", "--shuffle", "--shuffle-seed", "1"},
         {"VESK_TEST_DEVBUILD", "VESK_TEST_TIME_UNIT", "VESK_TEST_TIME_INTEGRATION",
          "VESK_TEST_TIME_DOCTEST", "VESK_TEST_NOCAPTURE"}},
    };
    for (const auto& [args, expected] : cases) {
        // A fresh set for every row, so names from an earlier command line don't carry over. Being
        // a set, it checks which names were asked for but not their order or how often.
        names asked;
        const vesk_test::runner::setting_lookup recording =
            [&asked](std::string_view name) -> std::optional<std::string> {
            // Stores a copy of the name, since a string_view does not own its text and may not be
            // valid after the call.
            asked.emplace(name);
            // Only the development build is "set", to get past the gate.
            return name == "VESK_TEST_DEVBUILD" ? std::optional<std::string>("") : std::nullopt;
        };
        (void)vesk_test::runner::interpret_command_line(args, recording);
        EXPECT_EQ(asked, expected) << joined(args);
    }
}

TEST(ParseDecimal, ErrorsAndValues) {
    using outcome = std::variant<std::uint64_t, std::string>;
    const std::string empty = "cannot parse integer from empty string";
    const std::string invalid = "invalid digit found in string";
    const std::string too_large = "number too large to fit in target type";
    // The expected side is a variant, so a row checks both the kind of result and its value. A
    // lone "+" is an invalid digit, not an empty string. Overflow can't be judged by length: the
    // maximum with a leading zero has 21 digits and is accepted, while twenty nines have as many
    // digits as the maximum and are too large.
    const std::vector<std::pair<std::string, outcome>> cases = {
        {"", empty},
        {"+", invalid},
        {"-", invalid},
        {"-0", invalid},
        {" 1", invalid},
        {"1 ", invalid},
        {"++1", invalid},
        {"1a", invalid},
        {"0", std::uint64_t{0}},
        {"00", std::uint64_t{0}},
        {"+4", std::uint64_t{4}},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"018446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", too_large},
        {"99999999999999999999", too_large},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(vesk_test::runner::parse_decimal(text), expected) << text;
    }
}

TEST(ThreadCountSetting, ParsesPositiveNumbers) {
    const auto count = [](std::string_view value) {
        return vesk_test::runner::parse_thread_count_setting(value);
    };
    EXPECT_EQ(std::get<std::size_t>(count("4")), 4u);
    EXPECT_EQ(std::get<std::size_t>(count("+12")), 12u);
    // The loop variable is a std::string and not auto, because the list holds string literals and
    // the expected message is built with + around the value.
    for (const std::string value : {"0", "+0", "", "abc", " 2", "-3", "18446744073709551616"}) {
        const auto parsed = count(value);
        ASSERT_TRUE(std::holds_alternative<vesk_test::runner::setting_failure>(parsed)) << value;
        EXPECT_EQ(std::get<vesk_test::runner::setting_failure>(parsed).message,
                  "VESK_TEST_THREADS is `" + value + "`, should be a positive integer.");
    }
    // An unset variable gives no count and is not an error, whereas the empty string is in the
    // failing list above. This function hands back a plain value because it ends the process on
    // malformed text, which the FatalSetting tests cover.
    EXPECT_EQ(vesk_test::runner::thread_count_setting(lookup_in({})), std::nullopt);
    EXPECT_EQ(vesk_test::runner::thread_count_setting(lookup_in({{"VESK_TEST_THREADS", "3"}})), 3u);
}

TEST(RetriesSetting, ParsesWholeNumbersUpToAHundred) {
    const auto retries = [](std::string_view value) {
        return vesk_test::runner::parse_retries_setting(value);
    };
    // Zero is valid here, unlike for the thread count. The limit is inclusive: 100 is accepted and
    // 101 gets the same message as text that isn't a number.
    EXPECT_EQ(std::get<std::size_t>(retries("0")), 0u);
    EXPECT_EQ(std::get<std::size_t>(retries("3")), 3u);
    EXPECT_EQ(std::get<std::size_t>(retries("100")), 100u);
    for (const std::string value :
         {"abc", "-1", "101", "1.5", " 2", "2 ", "+", "18446744073709551616"}) {
        const auto parsed = retries(value);
        ASSERT_TRUE(std::holds_alternative<vesk_test::runner::setting_failure>(parsed)) << value;
        EXPECT_EQ(
            std::get<vesk_test::runner::setting_failure>(parsed).message,
            "VESK_TEST_RETRIES is `" + value + "`, should be a number of retries from 0 to 100.");
    }
    // Unset and empty alike: no retries.
    EXPECT_EQ(vesk_test::runner::retries_setting(lookup_in({})), 0u);
    // The empty value gives 0 here, while an empty VESK_TEST_THREADS is malformed. That is why ""
    // is not among the failing values above.
    EXPECT_EQ(vesk_test::runner::retries_setting(lookup_in({{"VESK_TEST_RETRIES", ""}})), 0u);
    EXPECT_EQ(vesk_test::runner::retries_setting(lookup_in({{"VESK_TEST_RETRIES", "2"}})), 2u);
}

// Death tests re-run the test binary for the dying statement, which works the
// same on every platform and with other threads around.
class FatalSetting : public testing::Test {
  protected:
    // The style has to be chosen before EXPECT_EXIT runs, so it is set ahead of each test body in
    // this fixture.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A regular expression that matches `text` literally, valid both as a POSIX
// extended expression and as GoogleTest's simple Windows dialect (which has
// no brackets or groups); the texts used here hold none of those characters.
std::string literally(std::string_view text) {
    std::string pattern;
    for (const char c : text) {
        // Puts a backslash before characters with a special meaning, so "integer." becomes
        // "integer\." and the full stop no longer matches any character. Other characters,
        // newlines among them, are copied as they are.
        if (std::string_view(".*+?^$\\").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

TEST_F(FatalSetting, ThreadCountStopsTheRun) {
    // Checks the exit code and the error output of the child process. The pattern is put together
    // from a handwritten header and an escaped message. The .+ after the file name leaves the
    // position open, so moving code within that file does not break the test.
    EXPECT_EXIT(vesk_test::runner::thread_count_setting(lookup_in({{"VESK_TEST_THREADS", "0"}})),
                testing::ExitedWithCode(101),
                "thread 'main' \\(1\\) failed at runner/options/options\\.cpp:.+:\n" +
                    literally("VESK_TEST_THREADS is `0`, should be a positive integer.\n"));
}

TEST_F(FatalSetting, ParseStopsOnMalformedSettings) {
    // These are malformed settings of the kind the interpreter returns as a setting_failure;
    // parse_command_line turns them into a message and exit code 101. In the "1," row the second
    // half is empty, so the expected text has a newline straight after "got " to show that nothing
    // is printed there.
    const std::vector<std::pair<env_map, std::string>> cases = {
        {{{"VESK_TEST_SHUFFLE_SEED", "x"}}, "VESK_TEST_SHUFFLE_SEED is `x`, should be a number."},
        {{{"VESK_TEST_TIME_UNIT", "500"}},
         "Duration variable VESK_TEST_TIME_UNIT expected to have 2 numbers separated by comma, "
         "but got 500"},
        {{{"VESK_TEST_TIME_INTEGRATION", "1,"}},
         "Duration value in variable VESK_TEST_TIME_INTEGRATION is expected to be a number, but "
         "got \n"},
        {{{"VESK_TEST_TIME_DOCTEST", "5,y"}},
         "Duration value in variable VESK_TEST_TIME_DOCTEST is expected to be a number, but got y"},
        {{{"VESK_TEST_TIME_UNIT", "2,1"}},
         "Test execution warn time should be less or equal to the critical time"},
    };
    for (const auto& [settings, message] : cases) {
        env_map env = settings;
        // Adds the development build so that parsing gets past the gate and reaches the settings.
        // The loop's map is const, hence the copy above.
        env.insert(dev_build.begin(), dev_build.end());
        const auto lookup = lookup_in(env);
        EXPECT_EXIT(vesk_test::runner::parse_command_line(
                        {"prog", "-Z", "unstable-options", "--report-time"}, lookup),
                    testing::ExitedWithCode(101), literally(message));
    }
}

TEST_F(FatalSetting, LogfileWarningOnlyAfterEveryCheck) {
    const auto lookup = lookup_in({});
    // EXPECT_EXIT needs the statement to end the process, and parse_command_line returns in this
    // case, so _Exit(0) ends the child without running exit handlers. Code 0 together with the
    // warning shows that --logfile is still accepted.
    EXPECT_EXIT(
        {
            (void)vesk_test::runner::parse_command_line({"prog", "--logfile", "out.txt"}, lookup);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^warning: `--logfile` is deprecated$");
    // The bad colour makes parsing fail after the log file option was read, and no warning may
    // have been printed by then. Code 0 also shows that an option error is returned to the caller
    // and does not end the process, in contrast to a malformed setting.
    EXPECT_EXIT(
        {
            (void)vesk_test::runner::parse_command_line(
                {"prog", "--logfile", "out.txt", "--color", "x"}, lookup);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

}  // namespace
