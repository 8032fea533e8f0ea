/*
 * Finds a case by exact name, with a binary search when the constructor saw the table in name
 * order and a walk from the front otherwise.
 */
#include "runner/execution/workers/case_lookup.hpp"

#include <algorithm>

namespace vesk_test::runner {

namespace {

bool name_before(const case_descriptor* d, std::string_view name) {
    return d->name.view() < name;
}

}  // namespace

case_lookup::case_lookup(std::span<const case_descriptor* const> table)
    : table_(table),
      in_order_(std::is_sorted(table.begin(), table.end(), [](const auto* a, const auto* b) {
          return a->name.view() < b->name.view();
      })) {}

const case_descriptor* case_lookup::find(std::string_view name) const {
    if (in_order_) {
        const auto found = std::lower_bound(table_.begin(), table_.end(), name, name_before);
        // The search stops at the first name not less than `name`, which may be a later name or
        // the end, so equality is checked too.
        return found != table_.end() && (*found)->name.view() == name ? *found : nullptr;
    }
    for (const case_descriptor* d : table_) {
        if (d->name.view() == name) {
            return d;
        }
    }
    return nullptr;
}

}  // namespace vesk_test::runner
