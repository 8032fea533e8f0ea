// Cases with a fixture: set-up and tear-down around a passing and a failing
// body, members seen from the body.
#include <iostream>
#include <string>

#include <vesk_test/vesk_test.hpp>

namespace {

class alarm_clock {
  public:
    alarm_clock() { std::cout << "set-up\n"; }
    ~alarm_clock() { std::cout << "tear-down of " << hour << "\n"; }
    alarm_clock(const alarm_clock&) = delete;
    alarm_clock& operator=(const alarm_clock&) = delete;

  protected:
    int hour = 7;
    std::string tone = "bell";
};

}  // namespace

VESK_TEST_F(alarm_clock, fixture_members_are_seen) {
    VESK_CHECK(hour == 7);
    VESK_CHECK(tone == "bell");
    hour = 8;
}

VESK_TEST_F(alarm_clock, fixture_torn_down_after_failure) {
    hour = 9;
    vesk_test::fail("the alarm did not ring");  // marker: fixture failure
}

VESK_TEST_F(alarm_clock, fixture_ignored, vesk_test::ignored("no clock here")) {}
