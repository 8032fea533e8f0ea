// A failed check stops an attached debugger (VESK_TEST_BREAK=1).
#include "platform/system/debugger.hpp"
#include "runner/options/options.hpp"
#include "vesk_test/vesk_test.hpp"

namespace vesk_test::detail {

bool stop_in_debugger_wanted() {
    return runner::break_setting() && platform::debugger_attached();
}

void stop_in_debugger() {
    platform::stop_in_debugger();
}

}  // namespace vesk_test::detail
