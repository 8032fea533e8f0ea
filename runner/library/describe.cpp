/*
 * Builds a case descriptor from a registration's name, place, body and attributes. The list
 * overload forwards to the range one, which fills in defaults and then applies the attributes in
 * order. Tags add up over several attributes, while a later ignore or expected-failure attribute
 * replaces an earlier one. A bad tag becomes a registration problem, and the descriptor is still
 * returned.
 */
#include "runner/library/describe.hpp"

#include <string>
#include <string_view>

#include "runner/library/registry.hpp"

namespace vesk_test::runner {

namespace {

// The tags of a tags attribute (names each followed by a space), or the
// name that is no tag, which stops the run at its start.
void add_tags(case_descriptor& d, const attribute& a, detail::declared_at where) {
    // The text lives as long as the process (kept by tag_attribute).
    const std::string_view text(a.text.data(), a.text.size());
    // For a tags attribute, has_text being false marks the text as the rejected name.
    if (!a.has_text) {
        add_registration_problem(
            {"case `" + std::string(d.name.view()) + "` has the tag `" + std::string(text) +
                 "`, which is not a tag (a tag is lower-case letters, digits, `_` and `-`)",
             {where.file, where.line, where.name_column}});
        return;
    }
    // In `fast net ` the spaces at 4 and 8 give `fast` and `net`, and start ends at 9, the size.
    // The closing space is required: without it find gives npos, start wraps to 0 and the loop
    // never ends.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t space = text.find(' ', start);
        d.tags.push_back(text.substr(start, space - start));
        start = space + 1;
    }
}

}  // namespace

case_descriptor describe(std::string_view name, detail::declared_at where, case_body body,
                         std::initializer_list<attribute> attributes) {
    return describe(name, where, std::move(body), attributes.begin(), attributes.end());
}

case_descriptor describe(std::string_view name, detail::declared_at where, case_body body,
                         const attribute* first, const attribute* last) {
    // The end column is one past the name: `starts_empty` at column 24 has 12 characters and ends
    // at 36.
    case_descriptor d{
        .name = name,
        .ignore = false,
        .ignore_message = std::nullopt,
        .source_path = where.file,
        .start_line = where.line,
        .start_col = where.name_column,
        .end_line = where.line,
        .end_col = where.name_column + name.size(),
        .should_fail = {},
        .compile_fail = false,
        .no_run = false,
        .kind = case_kind::integration,
        .body = std::move(body),
    };
    for (const attribute* at = first; at != last; ++at) {
        const attribute& a = *at;
        const std::string text(a.text.data(), a.text.size());
        if (a.kind == attribute::what::tags) {
            add_tags(d, a, where);
        } else if (a.kind == attribute::what::ignored) {
            d.ignore = true;
            d.ignore_message = a.has_text ? std::optional<std::string>(text) : std::nullopt;
        } else if (a.has_text) {
            // Whatever is neither tags nor ignored lands here or in the next branch as an expected
            // failure, so a new kind needs its own branch before these.
            d.should_fail = {expected_failure::form::containing, keep_text(text)};
        } else {
            d.should_fail = {expected_failure::form::any, {}};
        }
    }
    return d;
}

}  // namespace vesk_test::runner
