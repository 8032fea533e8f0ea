// What the public header declares: failures at the author's position, the
// registrations behind the macros, running a command, the entry.
#include <string>

#include "runner/driver/run.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/skip.hpp"
#include "runner/library/describe.hpp"
#include "runner/library/registry.hpp"
#include "runner/library/table.hpp"
#include "runner/options/options.hpp"
#include "vesk_test/programs.hpp"
#include "vesk_test/vesk_test.hpp"

namespace vesk_test {

namespace {

// "<file>:<line>", where a case is declared.
std::string declared_at_text(const runner::case_descriptor& d) {
    return std::string(d.source_path) + ":" + std::to_string(d.start_line);
}

// Stops the run at its start when the registrations cannot run: a table's
// bad label, or two cases of one name (named with both declarations).
void refuse_bad_registrations(const std::vector<const runner::case_descriptor*>& cases) {
    if (const auto problem = runner::first_registration_problem()) {
        runner::fatal(problem->message, problem->where);
    }
    if (const auto twins = runner::first_duplicate(cases)) {
        const runner::case_descriptor& second = *twins->second;
        runner::fatal("two cases are named `" + std::string(second.name.view()) +
                          "`: declared at " + declared_at_text(*twins->first) + " and at " +
                          declared_at_text(second),
                      {second.source_path, static_cast<std::uint32_t>(second.start_line),
                       static_cast<std::uint32_t>(second.start_col)});
    }
}

}  // namespace

void fail(text_ref message, source_position where) {
    runner::fail(std::string(message.data(), message.size()),
                 {where.file, where.line, where.column});
}

void skip(text_ref reason) {
    throw runner::case_skipped{std::string(reason.data(), reason.size())};
}

void skip() {
    throw runner::case_skipped{std::nullopt};
}

result<run_result> run_to_completion(const platform::command& cmd) {
    if (cmd.time_limit) {
        return platform::run_to_completion(cmd);
    }
    platform::command limited = cmd;
    limited.time_limit = runner::case_timeout_setting();
    return platform::run_to_completion(limited);
}

run_result run(const platform::command& cmd, source_position where) {
    result<run_result> finished = vesk_test::run_to_completion(cmd);
    if (!finished && finished.err().kind == platform::error_kind::timed_out) {
        fail(cmd.program + " timed out: " + debug_rendering(finished.err()), where);
    }
    if (!finished) {
        fail("spawn " + cmd.program + ": " + debug_rendering(finished.err()), where);
    }
    return std::move(finished).value();
}

void run_main(int argc, char** argv) {
    // Every static of the program is made by now: the tables' rows are read here.
    detail::expand_tables();
    runner::close_registry();
    const std::vector<const runner::case_descriptor*> cases = runner::registered_cases();
    refuse_bad_registrations(cases);
    runner::run_main(argc, argv, cases);
}

namespace detail {

registration::registration(const char* name, declared_at where, plain_body body,
                           std::initializer_list<attribute> attributes) {
    runner::register_case(runner::describe(name, where, body, attributes));
}

registration::registration(const char* name, declared_at where, bench_body body,
                           std::initializer_list<attribute> attributes) {
    runner::register_case(runner::describe(name, where, body, attributes));
}

}  // namespace detail

}  // namespace vesk_test
