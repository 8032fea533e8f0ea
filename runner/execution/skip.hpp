// Skipping a case from its body.
#pragma once

#include <optional>
#include <string>

namespace vesk_test::runner {

// Thrown by a body that skips itself: the case is reported as ignored, with
// the reason as its ignore message. Not a std::exception, so that a body's
// `catch (const std::exception&)` lets it through.
struct case_skipped {
    std::optional<std::string> reason;
};

}  // namespace vesk_test::runner
