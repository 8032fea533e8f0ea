// The tags in a case listing, for vesk_test_discover_cases, which gives
// each CTest test its case's tags as labels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/options/options.hpp"

namespace vesk_test::runner {

// Whether `--list` shows tags: VESK_TEST_LIST_TAGS set (not to 0), with the
// pretty or terse format. Unset, the listing stays as it always was.
bool listing_shows_tags(const run_options& options);

// The kind word of a listed case with its tags after it: `test [db,slow]`;
// the word alone for a case without tags.
std::string listed_with_tags(std::string_view kind_word, const std::vector<std::string_view>& tags);

}  // namespace vesk_test::runner
