// The bytes of our colour facility against the system's tput, for the
// terminal types installed on this machine. POSIX only: it runs tput.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>

#include "platform/system/env.hpp"
#include "platform/terminal/terminal.hpp"

namespace {

// What the command prints on standard output; nullopt when it cannot be run.
std::optional<std::string> output_of(const std::string& command) {
    // popen hands the command to a shell, so callers can use quotes and redirections. A command
    // that starts but fails still yields whatever it printed, possibly nothing.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// Looks only under the first letter of the name, which must not be empty.
bool installed(const std::string& name) {
    for (const char* dir : {"/usr/share/terminfo", "/lib/terminfo"}) {
        // With an error code passed in, exists reports a failed lookup as false and does not
        // throw.
        std::error_code ignored;
        if (std::filesystem::exists(std::string(dir) + "/" + name.front() + "/" + name, ignored)) {
            return true;
        }
    }
    return false;
}

class TputComparison : public ::testing::TestWithParam<std::string> {};

// Compares bytes exactly, so where tput prints nothing for a terminal type, the facility must
// write nothing either.
TEST_P(TputComparison, SetafAndResetMatchTput) {
    const std::string name = GetParam();
    if (output_of("command -v tput").value_or("").empty()) {
        GTEST_SKIP() << "tput is not installed";
    }
    if (!installed(name)) {
        GTEST_SKIP() << name << " is not in the terminal database";
    }
    // Both sides search the same database: the process's own TERMINFO*,
    // HOME, and TERM set to the terminal under test.
    std::string written;
    // Both callbacks capture locals by reference: the first answers lookups of variables, the
    // second collects output in written. The facility may be used only while name and written
    // live.
    const auto facility = vesk_test::platform::choose_colour_facility(
        [&](std::string_view var) -> std::optional<std::string> {
            if (var == "TERM") {
                return name;
            }
            // MSYSCON is reported as unset whatever the process has, so it cannot influence the
            // choice.
            return var == "MSYSCON" ? std::nullopt : vesk_test::platform::env_var(var);
        },
        [&](std::string_view bytes) -> vesk_test::platform::result<void> {
            written += bytes;
            return {};
        });
    for (const unsigned colour : {1u, 2u, 3u, 6u}) {
        // The sink appends, so what the previous colour wrote has to go before the next
        // comparison.
        written.clear();
        ASSERT_TRUE(facility->set_colour(colour));
        const auto expected =
            output_of("tput -T'" + name + "' setaf " + std::to_string(colour) + " 2>/dev/null");
        ASSERT_TRUE(expected);
        EXPECT_EQ(written, *expected) << name << " setaf " << colour;
    }
    written.clear();
    ASSERT_TRUE(facility->reset());
    const auto expected = output_of("tput -T'" + name + "' sgr0 2>/dev/null");
    ASSERT_TRUE(expected);
    EXPECT_EQ(written, *expected) << name << " sgr0";
}

INSTANTIATE_TEST_SUITE_P(TerminalTypes, TputComparison,
                         ::testing::Values("xterm", "xterm-256color", "screen", "linux", "vt100",
                                           "dumb", "xterm-direct"),
                         [](const auto& param_info) {
                             std::string id = param_info.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "xterm-256color" becomes "xterm_256color".
                             std::replace(id.begin(), id.end(), '-', '_');
                             return id;
                         });

}  // namespace

#endif
