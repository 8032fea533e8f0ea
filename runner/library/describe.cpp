#include "runner/library/describe.hpp"

#include <string>

#include "runner/library/registry.hpp"

namespace vesk_test::runner {

case_descriptor describe(std::string_view name, detail::declared_at where, case_body body,
                         std::initializer_list<attribute> attributes) {
    return describe(name, where, std::move(body), attributes.begin(), attributes.end());
}

case_descriptor describe(std::string_view name, detail::declared_at where, case_body body,
                         const attribute* first, const attribute* last) {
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
        if (a.kind == attribute::what::ignored) {
            d.ignore = true;
            d.ignore_message = a.has_text ? std::optional<std::string>(text) : std::nullopt;
        } else if (a.has_text) {
            d.should_fail = {expected_failure::form::containing, keep_text(text)};
        } else {
            d.should_fail = {expected_failure::form::any, {}};
        }
    }
    return d;
}

}  // namespace vesk_test::runner
