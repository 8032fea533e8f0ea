/*
 * Decides what counts as a tag, reads a comma-separated tag list into a tag_selection, and tests a
 * case's tags against it. Each item is checked with is_tag before it is stored, so a parsed
 * selection holds only well-formed tags, without their `!`.
 */
#include "runner/options/tags.hpp"

#include <algorithm>

#include "runner/options/settings.hpp"

namespace vesk_test::runner {

namespace {

bool has(const std::vector<std::string_view>& tags, std::string_view tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

bool is_tag(std::string_view name) {
    // all_of is true for an empty range, so emptiness needs its own test.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

bool tag_selection::keeps(const std::vector<std::string_view>& tags) const {
    // Empty lists satisfy both conditions, which is why an empty selection keeps every case. A tag
    // in both lists keeps none.
    return std::all_of(required.begin(), required.end(),
                       [&](const std::string& tag) { return has(tags, tag); }) &&
           std::none_of(excluded.begin(), excluded.end(),
                        [&](const std::string& tag) { return has(tags, tag); });
}

std::variant<tag_selection, setting_failure> parse_tags_setting(std::string_view value) {
    tag_selection selection;
    if (value.empty()) {
        return selection;
    }
    for (std::size_t start = 0;;) {
        // Without a further comma, find gives npos and min turns it into the end of the value.
        // "slow,!net" yields "slow" (0 to 4), then "!net" (5 to 9), and stops there. A trailing
        // comma leaves an empty last item, which is refused.
        const std::size_t comma = std::min(value.find(',', start), value.size());
        std::string_view item = value.substr(start, comma - start);
        const bool excluded = !item.empty() && item.front() == '!';
        const std::string_view tag = excluded ? item.substr(1) : item;
        if (!is_tag(tag)) {
            return setting_failure{std::string(tags_variable) + " is `" + std::string(value) +
                                   "`: `" + std::string(tag) +
                                   "` is not a tag (a tag is lower-case letters, digits, `_` "
                                   "and `-`; `!` before one leaves its cases out)."};
        }
        (excluded ? selection.excluded : selection.required).emplace_back(tag);
        if (comma == value.size()) {
            return selection;
        }
        start = comma + 1;
    }
}

}  // namespace vesk_test::runner
