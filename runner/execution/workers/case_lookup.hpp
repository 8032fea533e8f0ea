// Finding a case of the caller's table by name, in a process that runs cases
// for the runner (a worker or a case process).
#pragma once

#include <span>
#include <string_view>

#include "runner/execution/case.hpp"

namespace vesk_test::runner {

class case_lookup {
  public:
    case_lookup() = default;
    // `table` must outlive the lookup.
    explicit case_lookup(std::span<const case_descriptor* const> table);
    // The case of that name, or nullptr.
    const case_descriptor* find(std::string_view name) const;

  private:
    std::span<const case_descriptor* const> table_;
    // The table is in name order (as the library's is): a case is found by
    // halving, not by a walk that a large suite pays for every case.
    bool in_order_ = false;
};

}  // namespace vesk_test::runner
