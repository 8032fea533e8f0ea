// The cases that the public macros register before `main`, and those that
// add_case registers before run_main.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/execution/case.hpp"
#include "runner/execution/failure.hpp"

namespace vesk_test::runner {

// Adds a case; its texts must outlive the process (string literals, or texts
// kept by keep_text).
void register_case(case_descriptor descriptor);

// A copy of `text` that lives as long as the process: the names and texts of
// cases registered from data.
std::string_view keep_text(std::string text);

// Every registered case, in ascending name order whatever the registration
// order (cases of one name keep their registration order).
std::vector<const case_descriptor*> registered_cases();

// The first two registered cases that share a name, if any, in registration order.
std::optional<std::pair<const case_descriptor*, const case_descriptor*>> first_duplicate(
    const std::vector<const case_descriptor*>& sorted);

// The first name that two registered cases share, if any.
std::optional<std::string_view> duplicate_case_name(
    const std::vector<const case_descriptor*>& sorted);

// A registration that cannot run (a table row without a label, two rows of
// one label): the run stops at its start with the message, at `where`.
struct registration_problem {
    std::string message;
    source_position where;
};
void add_registration_problem(registration_problem problem);
std::optional<registration_problem> first_registration_problem();

// The run has taken the registered cases: later registrations would go
// unseen, so the library refuses them.
void close_registry();
bool registry_closed();

}  // namespace vesk_test::runner
