// A suite of synthetic cases on our runner for the benchmarks: BENCH_CASES
// cases named <BENCH_GROUP>::case_<n>, each trivial or (with BENCH_CPU_WORK)
// burning about 5 ms of CPU time, or (with BENCH_RUN_PROGRAM) running the
// program that BENCH_PROGRAM names (default /bin/true) to completion, or
// (with BENCH_PRINT_LINES) printing BENCH_LINES lines (default 5,000) through
// printf. With BENCH_CRASH_EVERY=K set, every K-th case (from the first)
// aborts instead.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/cpu_work.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"
#include "runner/driver/run.hpp"
#include "runner/execution/failure.hpp"

namespace {

void body() {
#ifdef BENCH_PRINT_LINES
    const int lines =
        std::atoi(vesk_test::platform::env_var("BENCH_LINES").value_or("5000").c_str());
    for (int n = 0; n < lines; ++n) {
        std::printf("line %d of what the case prints, through printf\n", n);
    }
#endif
#ifdef BENCH_CPU_WORK
    bench::burn_cpu();
#endif
#ifdef BENCH_RUN_PROGRAM
    vesk_test::platform::command cmd;
    cmd.program = vesk_test::platform::env_var("BENCH_PROGRAM").value_or("/bin/true");
    const auto ran = vesk_test::platform::run_to_completion(cmd);
    if (!ran || ran.value().exit_code != 0) {
        vesk_test::runner::fail("the program did not run");
    }
#endif
}

void crash() {
    std::abort();
}

// How far apart the cases that abort are; 0 for none.
std::size_t crash_every() {
    const auto text = vesk_test::platform::env_var("BENCH_CRASH_EVERY");
    return text ? static_cast<std::size_t>(std::strtoul(text->c_str(), nullptr, 10)) : 0;
}

std::vector<vesk_test::runner::case_descriptor> build_cases(const std::vector<std::string>& names) {
    std::vector<vesk_test::runner::case_descriptor> cases;
    cases.reserve(names.size());
    const std::size_t every = crash_every();
    for (const std::string& name : names) {
        const bool crashes = every != 0 && cases.size() % every == 0;
        cases.push_back(vesk_test::runner::case_descriptor{
            .name = std::string_view(name),
            .ignore = false,
            .ignore_message = std::nullopt,
            .source_path = "bench/runner_cases.cpp",
            .start_line = 1,
            .start_col = 1,
            .end_line = 1,
            .end_col = 1 + name.size(),
            .should_fail = {},
            .compile_fail = false,
            .no_run = false,
            .kind = vesk_test::runner::case_kind::unit,
            .body = crashes ? crash : body,
        });
    }
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    // Zero-padded numbers keep the names in ascending order, as a case table is.
    // Never destroyed, as the library's own table is not: a process that
    // ends through exit does not walk them.
    static std::vector<std::string>& names = *new std::vector<std::string>();
    names.reserve(BENCH_CASES);
    for (int n = 0; n < BENCH_CASES; ++n) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s::case_%05d", BENCH_GROUP, n);
        names.emplace_back(buffer);
    }
    static const std::vector<vesk_test::runner::case_descriptor>& cases =
        *new std::vector<vesk_test::runner::case_descriptor>(build_cases(names));
    std::vector<const vesk_test::runner::case_descriptor*> table;
    table.reserve(cases.size());
    for (const vesk_test::runner::case_descriptor& c : cases) {
        table.push_back(&c);
    }
    vesk_test::runner::run_main(argc, argv, table);
}
