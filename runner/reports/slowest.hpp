// The slowest cases of a run, listed after the summary when
// VESK_TEST_SLOWEST asks for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_test::runner {

class slowest_cases {
  public:
    // Lists at most `count` cases.
    explicit slowest_cases(std::size_t count) : count_(count) {}

    // A case that ran, with the time its (last) try took.
    void note(std::string_view name, std::chrono::nanoseconds elapsed);

    // "slowest <n> tests:" and one line per case, slowest first (ties in
    // name order): its time in seconds with three decimals, right-aligned
    // to the widest, two blanks and its name: "  0.750s  timed_long"; then
    // an empty line, as after the summary. Empty when no case ran.
    std::string text() const;

  private:
    struct timed {
        std::string name;
        std::chrono::nanoseconds elapsed;
    };
    std::size_t count_;
    std::vector<timed> cases_;
};

}  // namespace vesk_test::runner
