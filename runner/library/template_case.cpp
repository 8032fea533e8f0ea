/*
 * Registers one case per type of a template case. The type list arrives as a single text, which is
 * split into names; the name at each index is then paired with the body at that index, so both
 * must keep the order of the list.
 */
#include "runner/library/template_case.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "runner/library/describe.hpp"
#include "runner/library/registry.hpp"

namespace vesk_test::detail {

namespace {

// The type list as written, split at the commas outside brackets, each name
// without the spaces around it.
std::vector<std::string_view> type_names(std::string_view types) {
    std::vector<std::string_view> names;
    std::size_t depth = 0;
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        std::string_view name = types.substr(start, end - start);
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        names.push_back(name);
    };
    for (std::size_t i = 0; i < types.size(); ++i) {
        const char c = types[i];
        // Commas count only at depth zero: `std::pair<int, long>, char` gives two names,
        // `std::pair<int, long>` and `char`.
        if (c == '<' || c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0) {
            // Guarded by `depth > 0`, since the unsigned count would wrap on an unmatched closing
            // bracket and later commas would no longer split.
            --depth;
        } else if (c == ',' && depth == 0) {
            take(i);
            start = i + 1;
        }
    }
    // No comma follows the last name, so it is taken here; an empty list therefore yields one
    // empty name.
    take(types.size());
    return names;
}

}  // namespace

template_registration::template_registration(const char* name, const char* types, declared_at where,
                                             const plain_body* bodies, std::size_t count,
                                             std::initializer_list<attribute> attributes) {
    const std::vector<std::string_view> names = type_names(types);
    // Stops at the shorter of the two lists, so neither index runs past its end.
    for (std::size_t i = 0; i < count && i < names.size(); ++i) {
        const std::string_view case_name =
            runner::keep_text(std::string(name) + "<" + std::string(names[i]) + ">");
        runner::register_case(runner::describe(case_name, where, bodies[i], attributes));
    }
}

}  // namespace vesk_test::detail
