// A suite of synthetic cases on the same runner, for the runner features the
// intake cases never show. Pick cases with filters (usually --exact).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"
#include "runner/driver/run.hpp"
#include "runner/execution/bench.hpp"
#include "runner/execution/failure.hpp"

namespace {

using vesk_test::runner::case_descriptor;
using vesk_test::runner::case_kind;
using vesk_test::runner::expected_failure;

void passes() {}

void prints_and_passes() {
    std::cout << "hello from a passing case\n";
}

void fails() {
    // The position is passed by hand, so it stays the same when lines move in this file.
    vesk_test::runner::fail("deliberate failure", {"tests/sampler.cpp", 10, 5});
}

void prints_then_fails() {
    // Neither text ends in a line break, so whatever is shown next must cope with an unfinished
    // line from two streams.
    std::cout << "some output";
    std::cerr << " and more";
    vesk_test::runner::fail("boom", {"tests/sampler.cpp", 20, 9});
}

// Colour escapes, CDATA terminators and an invalid byte: the machine reports
// must stay well-formed whatever a case prints.
void prints_control_bytes_then_fails() {
    // The byte 0xff never occurs in valid UTF-8. A hex escape takes in every hex digit after it,
    // so the tab also keeps the "e" of "end" out of it.
    std::cout << "\x1b[31mred\x1b[0m ]]> <?pi?> & \xff\tend\n";
    vesk_test::runner::fail("control bytes", {"tests/sampler.cpp", 50, 1});
}

void fails_with_text(const char* text) {
    vesk_test::runner::fail(text, {"tests/sampler.cpp", 30, 1});
}
void fails_with_expected_text() {
    fails_with_text("the expected words are here");
}
void fails_with_other_text() {
    // The quotes and the line break must survive in reports, and the text lacks "expected words",
    // which expect::other_text relies on.
    fails_with_text("something \"else\"\nentirely");
}

// Prints SAMPLER_FLOOD_BYTES bytes of 'y' (default 4 MiB) and a line break, then fails.
void floods_then_fails() {
    const std::string chunk(65536, 'y');
    // A value that is not a number makes stoull throw, and the case then ends before it prints.
    // Zero skips the loop and leaves only the line break.
    std::size_t left =
        std::stoull(vesk_test::platform::env_var("SAMPLER_FLOOD_BYTES").value_or("4194304"));
    while (left > 0) {
        // The last write is cut to what is left: 70000 bytes go out as 65536 and then 4464, while
        // the default takes 64 full chunks.
        const std::size_t n = std::min(left, chunk.size());
        std::cout.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    std::cout << "\n";
    vesk_test::runner::fail("flooded", {"tests/sampler.cpp", 60, 1});
}

void throws_int() {
    // An int carries no message and is not a std::exception, so there is no text to match;
    // expect::non_text_payload uses this.
    throw 42;
}
void throws_std_exception() {
    throw std::runtime_error("a standard exception");
}

void sleeps() {
    // Text that is not a number gives 0 from atoi, and so no sleep.
    const auto ms =
        std::atoi(vesk_test::platform::env_var("SAMPLER_SLEEP_MS").value_or("200").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// With SAMPLER_ABORT_ON_OWN_THREAD set, the abort comes from a thread the
// case starts, which has no name of its own.
void aborts() {
    std::cout << "output before the abort\n";
    if (vesk_test::platform::env_var("SAMPLER_ABORT_ON_OWN_THREAD")) {
        // The abort ends the whole process, so the join never returns and the abort below is
        // reached only when the variable is unset.
        std::thread([] { std::abort(); }).join();
    }
    std::abort();
}

void terminates() {
    std::cout << "output before terminate\n";
    std::terminate();
}

// Prints 800 lines from four threads, then 200 from the case's own thread. Each line is built from
// several writes, so lines of different threads may mix.
void prints_from_threads() {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The number is captured by value because the loop changes t while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                std::cout << "thread " << t << " line " << i << "\n";
            }
        });
    }
    // Joining first puts every thread's output before the case's own lines.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 200; ++i) {
        std::cout << "case line " << i << "\n";
    }
}

// Prints its own name many times; used to show that buffers never mix.
template <int N>
void prints_own_lines() {
    // N tells the instances apart: a "writer2" line in the output of writers::one would show mixed
    // buffers.
    for (int i = 0; i < 2000; ++i) {
        std::cout << "writer" << N << "\n";
    }
    // The check comes after the loop, so a failing writer has printed all its 2000 lines.
    if (vesk_test::platform::env_var("SAMPLER_WRITERS_FAIL")) {
        vesk_test::runner::fail("writer failed", {"tests/sampler.cpp", 40, 1});
    }
}

void summing_bench(vesk_test::runner::bencher& timer) {
    // Matches the 1024 turns of the loop below, one for each byte; change both together.
    timer.bytes = 1024;
    timer.iter([] {
        volatile unsigned sum = 0;
        for (unsigned i = 0; i < 1024; ++i) {
            sum = sum + i;
        }
    });
}

// Fills a descriptor with plain defaults; callers change single fields afterwards. The name comes
// as a view, so callers pass literals or strings that outlive the cases.
case_descriptor make(std::string_view name, vesk_test::runner::case_body body,
                     case_kind kind = case_kind::unit) {
    case_descriptor d{.name = name,
                      .ignore = false,
                      .ignore_message = std::nullopt,
                      .source_path = "tests/sampler.cpp",
                      .start_line = 1,
                      .start_col = 1,
                      .end_line = 1,
                      .end_col = 1 + name.size(),
                      .should_fail = {},
                      .compile_fail = false,
                      .no_run = false,
                      .kind = kind,
                      .body = body};
    return d;
}

// Builds the whole suite and sorts it by name. Each push_back copies the descriptor, so its fields
// must be set before that call.
std::vector<case_descriptor> build_cases() {
    std::vector<case_descriptor> cases;
    cases.push_back(make("aborts", aborts));
    cases.push_back(make("bench::summing", summing_bench));
    auto compile_fail = make("doc - compile fail example", passes, case_kind::doc_example);
    compile_fail.compile_fail = true;
    cases.push_back(compile_fail);
    auto no_run = make("doc - no run example", passes, case_kind::doc_example);
    no_run.no_run = true;
    cases.push_back(no_run);
    cases.push_back(make("doc - passing example", passes, case_kind::doc_example));
    auto expects_any = make("expect::any_failure", fails);
    expects_any.should_fail = {expected_failure::form::any, {}};
    cases.push_back(expects_any);
    // The body passes, so the failure it is marked to expect never comes.
    auto not_failing = make("expect::did_not_fail", passes);
    not_failing.should_fail = {expected_failure::form::any, {}};
    cases.push_back(not_failing);
    auto matching = make("expect::matching_text", fails_with_expected_text);
    matching.should_fail = {expected_failure::form::containing, "expected words"};
    cases.push_back(matching);
    auto non_text = make("expect::non_text_payload", throws_int);
    non_text.should_fail = {expected_failure::form::containing, "expected words"};
    cases.push_back(non_text);
    auto other = make("expect::other_text", fails_with_other_text);
    other.should_fail = {expected_failure::form::containing, "expected words"};
    cases.push_back(other);
    cases.push_back(make("fails", fails));
    cases.push_back(make("floods_then_fails", floods_then_fails));
    auto ignored = make("ignored::plain", passes);
    ignored.ignore = true;
    cases.push_back(ignored);
    auto ignored_why = make("ignored::with_message", passes);
    ignored_why.ignore = true;
    ignored_why.ignore_message = "not on this machine";
    cases.push_back(ignored_why);
    cases.push_back(make("integration_sleeps", sleeps, case_kind::integration));
    for (int i = 0; i < 200; ++i) {
        // All 200 names are made on the first turn, before any view of them is taken. Being
        // static, they outlive this call, as the returned descriptors may need.
        static std::vector<std::string> names;
        if (names.empty()) {
            names.reserve(200);
            for (int n = 0; n < 200; ++n) {
                char buffer[32];
                // The zero padding makes name order equal number order, so case_002 sorts before
                // case_010.
                std::snprintf(buffer, sizeof buffer, "many::case_%03d", n);
                names.emplace_back(buffer);
            }
        }
        cases.push_back(make(names[static_cast<std::size_t>(i)], passes));
    }
    cases.push_back(make("passes", passes));
    cases.push_back(make("prints_and_passes", prints_and_passes));
    cases.push_back(make("prints_from_threads", prints_from_threads));
    auto controls = make("prints_control_bytes_then_fails", prints_control_bytes_then_fails);
    // Backslashes in the path let reports show how they escape and print them.
    controls.source_path = "tests\\sampler\\controls.cpp";
    cases.push_back(controls);
    cases.push_back(make("prints_then_fails", prints_then_fails));
    // The body fails with "boom", which lacks the expected text, so this case has both captured
    // output and an unmet expectation.
    auto noted = make("prints_then_fails_with_message", prints_then_fails);
    noted.should_fail = {expected_failure::form::containing, "not in the message"};
    cases.push_back(noted);
    cases.push_back(make("terminates", terminates));
    cases.push_back(make("throws_std_exception", throws_std_exception));
    cases.push_back(make("unknown_kind_sleeps", sleeps, case_kind::unknown));
    cases.push_back(make("writers::one", prints_own_lines<1>));
    cases.push_back(make("writers::two", prints_own_lines<2>));
    cases.push_back(make("writers::three", prints_own_lines<3>));
    // The order above is not fully sorted: writers::two is added before writers::three but belongs
    // after it.
    std::stable_sort(cases.begin(), cases.end(),
                     [](const case_descriptor& a, const case_descriptor& b) {
                         return a.name.view() < b.name.view();
                     });
    return cases;
}

}  // namespace

#ifndef _WIN32
// With SAMPLER_EARLY_THREAD_FILE set, main starts a thread of its own before
// the runner, as a program that uses the library may: it writes its thread
// id to that file and then only sleeps. Signals are not blocked in it.
void start_early_thread() {
    const auto file = vesk_test::platform::env_var("SAMPLER_EARLY_THREAD_FILE");
    if (!file) {
        return;
    }
    // The path is copied into the thread, which outlives this function. It never finishes, so it
    // is detached and ends with the process.
    std::thread([path = *file] {
        (void)vesk_test::platform::write_file(path, std::to_string(::gettid()));
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }).detach();
}
#else
// The empty version lets main make the call on every platform.
void start_early_thread() {}
#endif

int main(int argc, char** argv) {
    start_early_thread();
    // The table below points into this vector, so it must not change afterwards; being static, it
    // also outlives main's own locals.
    static const std::vector<case_descriptor> cases = build_cases();
    std::vector<const case_descriptor*> table;
    for (const case_descriptor& d : cases) {
        table.push_back(&d);
    }
    vesk_test::runner::entry_settings settings;
#ifdef SAMPLER_WATCH_MS
    // This limit is fixed when the program is built, unlike the other SAMPLER settings, which are
    // read from the environment at run time.
    settings.long_running_after = std::chrono::milliseconds(SAMPLER_WATCH_MS);
#endif
    vesk_test::runner::run_main(argc, argv, table, settings);
}
