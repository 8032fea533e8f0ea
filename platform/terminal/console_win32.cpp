#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/terminal/terminal.hpp"

namespace vesk_test::platform {

namespace {

// Colours by changing the console's text attributes. Reports are written
// unbuffered, so nothing waits in a buffer when the attributes change and
// text and colour stay in step.
class console_colour final : public colour_facility {
  public:
    console_colour(HANDLE console, WORD original) : console_(console), original_(original) {}

    // A failed attribute change (standard output redirected while colour is
    // forced on) is not an output error: the text itself still gets through.
    result<void> set_colour(unsigned colour) override {
        ::SetConsoleTextAttribute(console_, console_text_attributes(original_, colour));
        return {};
    }

    result<void> reset() override {
        ::SetConsoleTextAttribute(console_, original_);
        return {};
    }

  private:
    HANDLE console_;
    WORD original_;
};

}  // namespace

std::unique_ptr<colour_facility> make_console_colour_facility() {
    const HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    WORD original = default_console_attributes;
    if (console != INVALID_HANDLE_VALUE && console != nullptr &&
        ::GetConsoleScreenBufferInfo(console, &info)) {
        original = info.wAttributes;
    }
    return std::make_unique<console_colour>(console, original);
}

}  // namespace vesk_test::platform
