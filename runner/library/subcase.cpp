/*
 * Ties a subcase block to its scope: the constructor asks the runner whether to enter, and the
 * destructor reports leaving only if it did.
 */
#include "runner/library/subcase.hpp"

#include <exception>
#include <string_view>

#include "runner/execution/subcases.hpp"

namespace vesk_test::detail {

subcase_entry::subcase_entry(text_ref name, source_position where)
    : entered_(runner::enter_subcase(std::string_view(name.data(), name.size()), where.file,
                                     where.line)),
      exceptions_(std::uncaught_exceptions()) {}

subcase_entry::~subcase_entry() {
    if (entered_) {
        // Comparing with the count at entry detects an exception leaving this block, even when the
        // block itself runs during another unwinding.
        runner::leave_subcase(std::uncaught_exceptions() > exceptions_);
    }
}

}  // namespace vesk_test::detail
