// What the public header declares: failures at the author's position, the
// registrations behind the macros, running a command, the entry.
#include <string>

#include "runner/driver/run.hpp"
#include "runner/execution/failure.hpp"
#include "runner/library/registry.hpp"
#include "vesk_test/vesk_test.hpp"

namespace vesk_test {

namespace {

runner::case_descriptor describe(const char* name, detail::declared_at where,
                                 runner::case_body body,
                                 std::initializer_list<attribute> attributes) {
    const std::string_view name_text = name;
    runner::case_descriptor d{
        .name = name_text,
        .ignore = false,
        .ignore_message = std::nullopt,
        .source_path = where.file,
        .start_line = where.line,
        .start_col = where.name_column,
        .end_line = where.line,
        .end_col = where.name_column + name_text.size(),
        .should_fail = {},
        .compile_fail = false,
        .no_run = false,
        .kind = runner::case_kind::integration,
        .body = body,
    };
    for (const attribute& a : attributes) {
        if (a.kind == attribute::what::ignored) {
            d.ignore = true;
            d.ignore_message = a.has_text ? std::optional(a.text) : std::nullopt;
        } else if (a.has_text) {
            d.should_fail = {runner::expected_failure::form::containing, a.text};
        } else {
            d.should_fail = {runner::expected_failure::form::any, {}};
        }
    }
    return d;
}

}  // namespace

void fail(std::string_view message, source_position where) {
    runner::fail(std::string(message), {where.file, where.line, where.column});
}

run_result run(const command& cmd, source_position where) {
    result<run_result> finished = run_to_completion(cmd);
    if (!finished) {
        fail("spawn " + cmd.program + ": " + debug_rendering(finished.err()), where);
    }
    return std::move(finished).value();
}

void run_main(int argc, char** argv) {
    const std::vector<const runner::case_descriptor*> cases = runner::registered_cases();
    if (const auto name = runner::duplicate_case_name(cases)) {
        runner::fatal("two cases are named `" + std::string(*name) + "`");
    }
    runner::run_main(argc, argv, cases);
}

namespace detail {

registration::registration(const char* name, declared_at where, plain_body body,
                           std::initializer_list<attribute> attributes) {
    runner::register_case(describe(name, where, body, attributes));
}

registration::registration(const char* name, declared_at where, bench_body body,
                           std::initializer_list<attribute> attributes) {
    runner::register_case(describe(name, where, body, attributes));
}

}  // namespace detail

}  // namespace vesk_test
