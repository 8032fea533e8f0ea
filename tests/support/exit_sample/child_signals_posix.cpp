// Cases that start processes by ordinary means (popen, system, a thread of
// their own) and check the signal state those inherit: nothing blocked,
// SIGPIPE at its default. Ignored, so that only runs that ask for them
// (`--ignored child_signals`) see them.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <vesk_test/programs.hpp>
#include <vesk_test/tables.hpp>
#include <vesk_test/vesk_test.hpp>

namespace {

// What a shell's child shows in /proc/self/status.
constexpr const char* probe = "grep -E '^Sig(Blk|Ign):' /proc/self/status";

// Bit of `signal` in a /proc signal mask.
constexpr std::uint64_t bit(int signal) {
    return std::uint64_t{1} << (signal - 1);
}

struct signal_masks {
    std::uint64_t blocked = ~std::uint64_t{0};
    std::uint64_t ignored = ~std::uint64_t{0};
};

signal_masks parse_masks(const std::string& text) {
    signal_masks masks;
    std::istringstream lines(text);
    std::string name;
    std::string hex;
    while (lines >> name >> hex) {
        const std::uint64_t value = std::stoull(hex, nullptr, 16);
        (name == "SigBlk:" ? masks.blocked : masks.ignored) = value;
    }
    return masks;
}

signal_masks masks_through_popen() {
    FILE* pipe = ::popen(probe, "r");
    VESK_CHECK(pipe != nullptr);
    std::string text;
    char buffer[256];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, got);
    }
    VESK_CHECK(::pclose(pipe) == 0);
    return parse_masks(text);
}

signal_masks masks_through_system() {
    const auto home = vesk_test::check(vesk_test::temp_dir::create());
    const std::string file = home.path() + "/masks.txt";
    VESK_CHECK(std::system((std::string(probe) + " > '" + file + "'").c_str()) == 0);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return parse_masks(text.str());
}

signal_masks masks_through_a_thread() {
    signal_masks masks;
    std::thread([&masks] { masks = masks_through_popen(); }).join();
    return masks;
}

void expect_default_state(const signal_masks& masks) {
    VESK_EXPECT(masks.blocked == 0u);
    VESK_EXPECT((masks.ignored & bit(SIGPIPE)) == 0u);
}

struct start_row {
    const char* label;
    signal_masks (*masks)();
};

const start_row starts[] = {
    {"popen", masks_through_popen},
    {"system", masks_through_system},
    {"thread", masks_through_a_thread},
};

}  // namespace

VESK_TEST_TABLE(child_signals, starts, row, vesk_test::ignored("run by the signal-state tests")) {
    expect_default_state(row.masks());
}

// A shell's own job control: a TERM sent to a background sleep ends it at
// once (it would sleep the whole 5 s with the signal blocked).
VESK_TEST(child_signals_kill_background, vesk_test::ignored("run by the signal-state tests")) {
    const auto started = std::chrono::steady_clock::now();
    const int status = std::system("sleep 5 & kill -TERM $!; wait $!; test $? -eq 143");
    VESK_EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    VESK_EXPECT(std::chrono::steady_clock::now() - started < std::chrono::seconds(4));
}

// Starts a sleep through popen, names it in the file that
// CHILD_SIGNALS_PID_FILE names, and waits to be stopped from outside.
VESK_TEST(popen_sleep_until_stopped, vesk_test::ignored("run by the signal-state tests")) {
    const char* pid_file = std::getenv("CHILD_SIGNALS_PID_FILE");
    VESK_CHECK(pid_file != nullptr);
    const std::string command = std::string("echo $$ > '") + pid_file + "'; exec sleep 37";
    FILE* pipe = ::popen(command.c_str(), "r");
    VESK_CHECK(pipe != nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    (void)::pclose(pipe);
}
