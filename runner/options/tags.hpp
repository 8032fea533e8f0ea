// Case tags: what a tag may be, and which cases a tag selection keeps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk_test::runner {

// A tag is one or more lower-case ASCII letters, digits, `_` and `-`.
bool is_tag(std::string_view name);

// What VESK_TEST_TAGS asks for: a case is kept when it has every required
// tag and none of the excluded ones; the empty selection keeps every case.
struct tag_selection {
    std::vector<std::string> required;
    std::vector<std::string> excluded;

    bool empty() const { return required.empty() && excluded.empty(); }
    bool keeps(const std::vector<std::string_view>& tags) const;
};

}  // namespace vesk_test::runner
