#include "runner/library/registry.hpp"

#include <algorithm>
#include <atomic>
#include <deque>

namespace vesk_test::runner {

namespace {

// Process-wide, and function-local statics so that registrations from any
// translation unit find them constructed: the cases, filled by static
// constructors before `main` and by add_case before run_main, then read once
// by the entry; the texts of cases registered from data; the problems found
// while registering. Deques keep every element at its address. The cases
// and their texts are never destroyed: a case may run on a thread until the
// process ends, and a process that ends through exit (each process of a
// case, each worker) need not walk and free thousands of them.
std::deque<case_descriptor>& registry() {
    static std::deque<case_descriptor>& cases = *new std::deque<case_descriptor>();
    return cases;
}

std::deque<std::string>& kept_texts() {
    static std::deque<std::string>& texts = *new std::deque<std::string>();
    return texts;
}

std::vector<registration_problem>& problems() {
    static std::vector<registration_problem> found;
    return found;
}

// Set on the main thread before any case thread starts; read by case threads.
std::atomic<bool> closed{false};

}  // namespace

void register_case(case_descriptor descriptor) {
    registry().push_back(std::move(descriptor));
}

std::string_view keep_text(std::string text) {
    return kept_texts().emplace_back(std::move(text));
}

std::vector<const case_descriptor*> registered_cases() {
    std::vector<const case_descriptor*> sorted;
    for (const case_descriptor& d : registry()) {
        sorted.push_back(&d);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const case_descriptor* a, const case_descriptor* b) {
                         return a->name.view() < b->name.view();
                     });
    return sorted;
}

std::optional<std::pair<const case_descriptor*, const case_descriptor*>> first_duplicate(
    const std::vector<const case_descriptor*>& sorted) {
    const auto same = std::adjacent_find(sorted.begin(), sorted.end(),
                                         [](const case_descriptor* a, const case_descriptor* b) {
                                             return a->name.view() == b->name.view();
                                         });
    if (same == sorted.end()) {
        return std::nullopt;
    }
    return std::pair{*same, *(same + 1)};
}

std::optional<std::string_view> duplicate_case_name(
    const std::vector<const case_descriptor*>& sorted) {
    if (const auto twins = first_duplicate(sorted)) {
        return twins->first->name.view();
    }
    return std::nullopt;
}

void add_registration_problem(registration_problem problem) {
    problems().push_back(std::move(problem));
}

std::optional<registration_problem> first_registration_problem() {
    if (problems().empty()) {
        return std::nullopt;
    }
    return problems().front();
}

void close_registry() {
    closed.store(true);
}

bool registry_closed() {
    return closed.load();
}

}  // namespace vesk_test::runner
