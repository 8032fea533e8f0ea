#include "runner/library/registry.hpp"

#include <algorithm>
#include <deque>

namespace vesk_test::runner {

namespace {

// Process-wide: filled by static constructors before `main`, read once by the
// entry. A function-local static, so that registrations from any translation
// unit find it constructed. A deque keeps every descriptor at its address.
std::deque<case_descriptor>& registry() {
    static std::deque<case_descriptor> cases;
    return cases;
}

}  // namespace

void register_case(case_descriptor descriptor) {
    registry().push_back(std::move(descriptor));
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

std::optional<std::string_view> duplicate_case_name(
    const std::vector<const case_descriptor*>& sorted) {
    const auto same = std::adjacent_find(sorted.begin(), sorted.end(),
                                         [](const case_descriptor* a, const case_descriptor* b) {
                                             return a->name.view() == b->name.view();
                                         });
    if (same == sorted.end()) {
        return std::nullopt;
    }
    return (*same)->name.view();
}

}  // namespace vesk_test::runner
