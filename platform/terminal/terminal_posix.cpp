#include "platform/terminal/terminal.hpp"

namespace vesk_test::platform {

namespace {

// POSIX has no console with text attributes: text stays plain.
class no_colour final : public colour_facility {
  public:
    result<void> set_colour(unsigned) override { return {}; }
    result<void> reset() override { return {}; }
};

}  // namespace

std::unique_ptr<colour_facility> make_console_colour_facility() {
    return std::make_unique<no_colour>();
}

}  // namespace vesk_test::platform
