/*
 * Collects case times during a run and formats the longest ones as an aligned list on request.
 */
#include "runner/reports/slowest.hpp"

#include <algorithm>

#include "runner/reports/format.hpp"

namespace vesk_test::runner {

void slowest_cases::note(std::string_view name, std::chrono::nanoseconds elapsed) {
    cases_.push_back({std::string(name), elapsed});
}

std::string slowest_cases::text() const {
    // Sorting pointers leaves cases_ in its noted order and copies no names.
    std::vector<const timed*> order;
    for (const timed& t : cases_) {
        order.push_back(&t);
    }
    // partial_sort needs a middle within the range, so a count above the number of cases is cut
    // down.
    const std::size_t shown = std::min(count_, order.size());
    if (shown == 0) {
        return {};
    }
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown),
                      order.end(), [](const timed* a, const timed* b) {
                          return a->elapsed != b->elapsed ? a->elapsed > b->elapsed
                                                          : a->name < b->name;
                      });
    std::vector<std::string> times;
    std::size_t width = 0;
    for (std::size_t i = 0; i < shown; ++i) {
        times.push_back(case_duration_text(order[i]->elapsed));
        width = std::max(width, times.back().size());
    }
    std::string text = "slowest " + std::to_string(shown) + (shown == 1 ? " test:\n" : " tests:\n");
    for (std::size_t i = 0; i < shown; ++i) {
        // `width` is the largest size, so the subtraction cannot wrap: with "12.000s" as the
        // widest, "0.750s" gets 2 + 7 - 6 = 3 blanks.
        text +=
            std::string(2 + width - times[i].size(), ' ') + times[i] + "  " + order[i]->name + "\n";
    }
    return text + "\n";
}

}  // namespace vesk_test::runner
