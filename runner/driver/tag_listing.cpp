/*
 * Decides whether a listing shows tags, which needs both the switch and a suitable format, and
 * appends them to the kind word.
 */
#include "runner/driver/tag_listing.hpp"

#include "platform/system/env.hpp"
#include "runner/options/settings.hpp"

namespace vesk_test::runner {

bool listing_shows_tags(const run_options& options) {
    const auto value = platform::env_var(list_tags_variable);
    return value && switch_setting_on(*value) &&
           (options.report_format == report_format::pretty ||
            options.report_format == report_format::terse);
}

std::string listed_with_tags(std::string_view kind_word,
                             const std::vector<std::string_view>& tags) {
    std::string shown(kind_word);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // The first tag opens the bracket; without tags none opens, so the return adds no closing
        // one.
        shown += i == 0 ? " [" : ",";
        shown += tags[i];
    }
    return tags.empty() ? shown : shown + "]";
}

}  // namespace vesk_test::runner
