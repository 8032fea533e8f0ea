// Standard output as the report writers use it: every piece written at once
// under the stdout lock, coloured pieces through the colour facility.
#pragma once

#include <string_view>

#include "platform/system/result.hpp"

namespace vesk_test::runner {

// Terminal colour numbers the reports use.
enum class colour : unsigned { red = 1, green = 2, yellow = 3, cyan = 6 };

class report_output {
  public:
    explicit report_output(bool colour_on) : colour_on_(colour_on) {}

    platform::result<void> write(std::string_view text);
    // Set the colour, the text, reset; plain when colour is off.
    platform::result<void> write(std::string_view text, colour c);

  private:
    bool colour_on_;
};

}  // namespace vesk_test::runner
