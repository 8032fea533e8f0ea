/*
 * Turns a run-time registration into a registered case or a reported problem: a closed registry is
 * refused first, then an unusable name, and only what passes both is registered.
 */
#include "runner/library/add_case.hpp"

#include "runner/library/check_failure.hpp"
#include "runner/library/describe.hpp"
#include "runner/library/registry.hpp"

namespace vesk_test::detail {

void add_case(std::string name, source_position where, std::function<void()> body,
              std::initializer_list<attribute> attributes) {
    if (runner::registry_closed()) {
        fail_check("add_case(\"" + name + "\") was called after run_main took the cases", where);
        return;
    }
    // A listing shows one case per line: a name must be one line of text.
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos) {
        // The position is the add_case call's, so the problem points at the author's line.
        runner::add_registration_problem(
            {"add_case was given a case name that is " +
                 std::string(name.empty() ? "empty" : "not one line: " + name),
             {where.file, where.line, where.column}});
        return;
    }
    // `name` is given up here, so the checks that quote it come first; the body is held by shared
    // pointer, so copies share one callable.
    runner::register_case(runner::describe(
        runner::keep_text(std::move(name)), {where.file, where.line, where.column},
        std::make_shared<const std::function<void()>>(std::move(body)), attributes));
}

}  // namespace vesk_test::detail
