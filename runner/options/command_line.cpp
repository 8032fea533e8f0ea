/*
 * Turns an argument vector and a settings lookup into one of four results: run options, a help
 * request, an option error or a setting failure. The arguments are scanned first, help is answered
 * next, and only then does the builder check values and fill in the options. A builder check
 * returns an empty optional to go on, or a finished result that ends the build at once. Whether
 * unstable options are in force is settled by the first check and read by later ones, so that
 * check has to stay in front.
 */
#include "runner/options/command_line.hpp"

#include <limits>
#include <span>

#include "runner/options/argument_scan.hpp"

namespace vesk_test::runner {

namespace {

// `subject` as a rejected use of something only the development build allows.
option_error gate_error(std::string_view subject) {
    // The subject opens the sentence, so callers pass it capitalised and with its kind, as in `The
    // "fail-fast" flag` or `The "json" format`.
    return {std::string(subject) +
            " is only accepted on the development build with -Z unstable-options"};
}

// Turns scanned arguments and environment settings into run options, one
// field after another in a fixed order, so that the first problem in that
// order is the one reported.
class options_builder {
  public:
    // Keeps references to both arguments, so they must outlive the builder.
    options_builder(const scanned_arguments& in, const setting_lookup& lookup)
        : in_(in), lookup_(lookup) {}

    // Good for one call per builder, because the finished options are moved out of `out_`. Moving
    // a step changes which of several errors the user sees.
    interpretation build() {
        if (auto stop = unstable_gate()) {
            return *std::move(stop);
        }
        if (auto stop = unstable_fields()) {
            return *std::move(stop);
        }
        stable_flags();
        // Tested before any value is parsed: `--ignored --include-ignored --test-threads 0`
        // reports this conflict, not the thread count.
        if (in_.given(opt_include_ignored) && in_.given(opt_ignored)) {
            return option_error{
                "the options --include-ignored and --ignored are mutually exclusive"};
        }
        out_.filters = in_.free_arguments;
        capture();
        if (auto stop = thread_count()) {
            return *std::move(stop);
        }
        if (auto stop = color()) {
            return *std::move(stop);
        }
        if (auto stop = format()) {
            return *std::move(stop);
        }
        out_.show_output = in_.given(opt_show_output);
        // `out_` is a member, so without the explicit move the return would copy it.
        return std::move(out_);
    }

  private:
    // Unstable options are in force only with -Z unstable-options on the
    // development build.
    std::optional<interpretation> unstable_gate() {
        // Without -Z this is no error: `unstable_` stays false and the later checks reject what
        // depends on it.
        const std::string* z = in_.value(opt_unstable_z);
        if (z == nullptr) {
            return std::nullopt;
        }
        // Only the variable's presence counts, not its value. It is tested before the text after
        // -Z, so `-Z other` without the variable gets the build message rather than the
        // unrecognized one.
        if (!lookup_(development_build_variable)) {
            return option_error{"the option `Z` is only accepted on the development build"};
        }
        if (*z != "unstable-options") {
            return option_error{"Unrecognized option to `Z`"};
        }
        unstable_ = true;
        return std::nullopt;
    }

    // Has two separate paths: without the unlock it only looks for unstable options to reject,
    // with it it reads them all. The plain path never looks up the time or shuffle variables, so a
    // malformed one goes unnoticed there.
    std::optional<interpretation> unstable_fields() {
        if (!unstable_) {
            // The table lists the unstable options in the order they are checked.
            const auto table = option_table();
            // Walks the table, not the command line: `--shuffle --fail-fast` names "fail-fast",
            // whose row comes first.
            for (std::size_t id = 0; id < option_count; ++id) {
                const option_spec& entry_def = table[id];
                if (entry_def.unstable && in_.given(static_cast<option_id>(id))) {
                    return gate_error("The \"" + std::string(entry_def.long_name) + "\" " +
                                      (entry_def.takes_value() ? "option" : "flag"));
                }
            }
            // No unstable option was given, so the unstable fields keep the defaults of
            // `run_options`.
            return std::nullopt;
        }
        out_.force_in_process = in_.given(opt_force_run_in_process);
        out_.exclude_expected_failures = in_.given(opt_exclude_should_panic);
        out_.stop_at_first_failure = in_.given(opt_fail_fast);
        // Either option alone brings the limits in; without both, the time variables are not
        // looked up.
        if (in_.given(opt_report_time) || in_.given(opt_ensure_time)) {
            if (auto stop = time_limits()) {
                return stop;
            }
        }
        // The seed is read next even when this comes out false, so a bad seed is an error with or
        // without shuffling.
        out_.shuffle_order = in_.given(opt_shuffle) || switch_on(shuffle_variable);
        return shuffle_seed();
    }

    // Starts from the default limits and replaces a pair only where its variable is set. The first
    // malformed variable ends the step with `out_.time_limits` untouched.
    std::optional<interpretation> time_limits() {
        // The qualification is needed: inside the class the plain name finds this method, not the
        // type.
        runner::time_limits limits;
        limits.enforce = in_.given(opt_ensure_time);
        // The pointers lead into the local `limits`, so the loop fills it in place and the copy
        // into `out_` must come after the loop.
        const std::pair<std::string_view, limit_pair*> kinds[] = {
            {unit_time_variable, &limits.unit},
            {integration_time_variable, &limits.integration},
            {doc_example_time_variable, &limits.doc_example},
        };
        for (const auto& [variable, pair] : kinds) {
            const auto value = lookup_(variable);
            if (!value) {
                continue;
            }
            auto parsed = parse_time_limit_setting(variable, *value);
            if (auto* failure = std::get_if<setting_failure>(&parsed)) {
                return std::move(*failure);
            }
            *pair = std::get<limit_pair>(parsed);
        }
        out_.time_limits = limits;
        return std::nullopt;
    }

    // The option wins over the environment: when it is given, the variable is not even looked up,
    // so a malformed one does no harm. A bad option value becomes an option error, a bad variable
    // a setting failure, and callers treat the two differently. With neither, the default seed
    // field stays.
    std::optional<interpretation> shuffle_seed() {
        if (const std::string* seed = in_.value(opt_shuffle_seed)) {
            auto parsed = parse_decimal(*seed);
            if (auto* error = std::get_if<std::string>(&parsed)) {
                return option_error{
                    "argument for --shuffle-seed must be a number (error: " + *error + ")"};
            }
            out_.shuffle_seed = std::get<std::uint64_t>(parsed);
        } else if (const auto value = lookup_(shuffle_seed_variable)) {
            auto parsed = parse_shuffle_seed_setting(*value);
            if (auto* failure = std::get_if<setting_failure>(&parsed)) {
                return std::move(*failure);
            }
            out_.shuffle_seed = std::get<std::uint64_t>(parsed);
        }
        return std::nullopt;
    }

    // Copies flags that need no check of their own, which is why this step cannot fail.
    void stable_flags() {
        out_.exact_filter_match = in_.given(opt_exact);
        out_.list_only = in_.given(opt_list);
        // Takes the whole list, since --skip may be repeated; the other value options use the
        // first occurrence.
        out_.skip_filters = in_.occurrences[opt_skip];
        out_.run_benchmarks = in_.given(opt_bench);
        // Ordinary cases run unless --bench stands alone: no flag or --test gives cases only,
        // --bench gives benchmarks only, and both flags give both.
        out_.run_cases = !in_.given(opt_bench) || in_.given(opt_test);
        if (const std::string* path = in_.value(opt_logfile)) {
            out_.log_path = *path;
        }
        // The order of these branches decides nothing in the end, as `build` rejects the two
        // options together right after this step.
        if (in_.given(opt_include_ignored)) {
            out_.ignored_cases = ignored_mode::include;
        } else if (in_.given(opt_ignored)) {
            out_.ignored_cases = ignored_mode::only;
        }
    }

    void capture() {
        out_.capture_disabled =
            in_.given(opt_no_capture) || in_.given(opt_nocapture) || switch_on(no_capture_variable);
    }

    // Leaves the field at its default when the option is absent, so the run options themselves do
    // not say where the count should then come from.
    std::optional<interpretation> thread_count() {
        const std::string* text = in_.value(opt_test_threads);
        if (text == nullptr) {
            return std::nullopt;
        }
        // The bound is the largest `std::size_t`, so that the cast further down cannot cut off
        // digits.
        auto parsed = parse_decimal_up_to(*text, std::numeric_limits<std::size_t>::max());
        if (auto* error = std::get_if<std::string>(&parsed)) {
            return option_error{
                "argument for --test-threads must be a number > 0 (error: " + *error + ")"};
        }
        const auto count = std::get<std::uint64_t>(parsed);
        // Zero is a valid decimal and passes the parser, so it needs this check and gets its own
        // message.
        if (count == 0) {
            return option_error{"argument for --test-threads must not be 0"};
        }
        out_.thread_count = static_cast<std::size_t>(count);
        return std::nullopt;
    }

    // Values are compared exactly, so `Always` is an error; leaving the option out means the same
    // as `auto`.
    std::optional<interpretation> color() {
        const std::string* text = in_.value(opt_color);
        if (text == nullptr || *text == "auto") {
            out_.color_mode = color_mode::automatic;
        } else if (*text == "always") {
            out_.color_mode = color_mode::always;
        } else if (*text == "never") {
            out_.color_mode = color_mode::never;
        } else {
            return option_error{"argument for --color must be auto, always, or never (was " +
                                *text + ")"};
        }
        return std::nullopt;
    }

    // --quiet counts only when --format is absent: `--quiet --format pretty` reports in the pretty
    // form.
    std::optional<interpretation> format() {
        const std::string* text = in_.value(opt_format);
        if (text == nullptr) {
            out_.report_format =
                in_.given(opt_quiet) ? report_format::terse : report_format::pretty;
        } else if (*text == "pretty") {
            out_.report_format = report_format::pretty;
        } else if (*text == "terse") {
            out_.report_format = report_format::terse;
        } else if (*text == "json" || *text == "junit") {
            // The gate sits on the value because the table does not mark `format` itself as
            // unstable. `--format json` is refused here, while `--format terse` passes without -Z.
            if (!unstable_) {
                return gate_error("The \"" + *text + "\" format");
            }
            out_.report_format = *text == "json" ? report_format::json : report_format::junit;
        } else {
            return option_error{"argument for --format must be pretty, terse, json or junit (was " +
                                *text + ")"};
        }
        return std::nullopt;
    }

    // Switch settings count only when set, and then unless exactly "0".
    bool switch_on(std::string_view variable) const {
        const auto value = lookup_(variable);
        return value && switch_setting_on(*value);
    }

    const scanned_arguments& in_;
    const setting_lookup& lookup_;
    // Filled step by step; a step that stops the build leaves it half filled, and it is then
    // discarded.
    run_options out_;
    // Set by `unstable_gate` alone, and read by `unstable_fields` and `format`.
    bool unstable_ = false;
};

}  // namespace

interpretation interpret_command_line(const std::vector<std::string>& args,
                                      const setting_lookup& lookup) {
    // The first argument is the program name and is not scanned. An empty vector goes through as
    // it is, since `subspan(1)` on an empty span is undefined.
    const std::span<const std::string> all(args);
    auto scanned = scan_arguments(all.empty() ? all : all.subspan(1));
    // Scan errors come before help, so --help next to an unknown option reports the unknown
    // option.
    if (auto* error = std::get_if<option_error>(&scanned)) {
        return std::move(*error);
    }
    // Refers into `scanned`, which has to stay alive until the builder has finished.
    const auto& in = std::get<scanned_arguments>(scanned);
    // Help comes before every check of the values.
    if (in.given(opt_help)) {
        return help_request{args.empty() ? std::string("...") : args.front()};
    }
    return options_builder(in, lookup).build();
}

}  // namespace vesk_test::runner
