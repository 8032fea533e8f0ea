// From what a registration of the public header says to the runner's case
// descriptor.
#pragma once

#include <initializer_list>
#include <string_view>

#include "runner/execution/case.hpp"
#include "vesk_test/vesk_test.hpp"

namespace vesk_test::runner {

// The descriptor of a case named `name` (text that lives as long as the
// process) declared at `where`, with the attributes applied; their texts are
// copied.
case_descriptor describe(std::string_view name, detail::declared_at where, case_body body,
                         std::initializer_list<attribute> attributes);
// The same for attributes in an array: [first, last).
case_descriptor describe(std::string_view name, detail::declared_at where, case_body body,
                         const attribute* first, const attribute* last);

}  // namespace vesk_test::runner
