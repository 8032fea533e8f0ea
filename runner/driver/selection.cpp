/*
 * Narrows a list of cases in place and permutes one by a seed. Selection is a chain of separate
 * passes, so a case stays only if it survives each pass that applies. The shuffle hashes the count
 * and names of the list it is given, so selecting before or after it can change the resulting
 * order.
 */
#include "runner/driver/selection.hpp"

#include <algorithm>
#include <utility>

#include "runner/driver/siphash.hpp"

namespace vesk_test::runner {

namespace {

bool matches(std::string_view name, const std::string& filter, bool exact) {
    // In substring mode an empty filter matches every name, since `find` returns 0; in exact mode
    // it matches only an empty name.
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool any_matches(std::string_view name, const std::vector<std::string>& filters, bool exact) {
    return std::any_of(filters.begin(), filters.end(),
                       [&](const std::string& filter) { return matches(name, filter, exact); });
}

template <class Predicate>
void drop_if(std::vector<case_descriptor>& cases, Predicate drop) {
    cases.erase(std::remove_if(cases.begin(), cases.end(), drop), cases.end());
}

std::uint64_t sip13(std::initializer_list<std::uint64_t> words) {
    siphasher hasher(1, 3);
    for (const std::uint64_t word : words) {
        hasher.write_u64(word);
    }
    return hasher.finish();
}

}  // namespace

void select_cases(const run_options& options, std::vector<case_descriptor>& cases) {
    const bool exact = options.exact_filter_match;
    // Without this guard an empty filter list would match nothing and drop every case. The skip
    // filters need no guard, as an empty list there drops nothing.
    if (!options.filters.empty()) {
        drop_if(cases, [&](const case_descriptor& c) {
            return !any_matches(c.name.view(), options.filters, exact);
        });
    }
    drop_if(cases, [&](const case_descriptor& c) {
        return any_matches(c.name.view(), options.skip_filters, exact);
    });
    if (!options.tags.empty()) {
        drop_if(cases, [&](const case_descriptor& c) { return !options.tags.keeps(c.tags); });
    }
    if (options.exclude_expected_failures) {
        drop_if(cases, [](const case_descriptor& c) { return c.should_fail.expected(); });
    }
    switch (options.ignored_cases) {
        case ignored_mode::skip:
            break;
        case ignored_mode::include:
            for (case_descriptor& c : cases) {
                c.ignore = false;
            }
            break;
        case ignored_mode::only:
            drop_if(cases, [](const case_descriptor& c) { return !c.ignore; });
            // Only ignored cases are left, and clearing the flag makes them look like ordinary
            // ones to later code.
            for (case_descriptor& c : cases) {
                c.ignore = false;
            }
            break;
    }
}

void shuffle_cases(std::vector<case_descriptor>& cases, std::uint64_t seed) {
    const std::uint64_t n = cases.size();
    siphasher names(1, 3);
    names.write_u64(n);
    for (const case_descriptor& c : cases) {
        names.write_u64(2);
        names.write(c.name.view());
        // This byte never occurs in valid UTF-8, so it marks where a name ends: "ab", "c" and "a",
        // "bc" feed different bytes.
        names.write(std::string_view("\xFF", 1));
        names.write_u64(0);
    }
    const std::uint64_t extra = names.finish();
    std::uint64_t state = seed;
    for (std::uint64_t i = 0; i < n; ++i) {
        state = sip13({state, extra});
        // The swap partner lies between i and n - 1: with n = 5, i = 2 and state = 10, 10 % 3 = 1
        // gives j = 3. The divisor is at least 1.
        const std::uint64_t j = i + state % (n - i);
        std::swap(cases[i], cases[j]);
    }
}

}  // namespace vesk_test::runner
