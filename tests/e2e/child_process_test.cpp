// The process runner against the compiled fake vesk: arguments, input and
// output bytes, exit codes, start failures and parallel runs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace {

// A start line for a few threads: each waits until all have arrived. Not
// std::latch: its atomic wait can miss a wake-up in the C++ library of the
// Windows build, which left the last thread waiting for ever.
class start_line {
  public:
    explicit start_line(int count) : left_(count) {}
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (--left_ == 0) {
            all_here_.notify_all();
            return;
        }
        all_here_.wait(lock, [this] { return left_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable all_here_;
    int left_;
};

// The arguments a recording fake saw, split at their NUL terminators.
std::vector<std::string> recorded_args(const e2e::scratch_dir& dir) {
    const auto bytes = vesk_test::platform::read_file(dir.file("args.txt"));
    if (!bytes) {
        return {"<no args.txt>"};
    }
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.value().find('\0', start)) != std::string::npos;
         start = end + 1) {
        args.push_back(bytes.value().substr(start, end - start));
    }
    return args;
}

TEST(ChildProcess, AdversarialArgumentsReachTheChildUnchanged) {
    const std::vector<std::string> args = {
        "a b",
        R"(a"b)",
        R"(a\"b)",
        R"(a\\)",
        R"(\\server\share\)",
        R"("")",
        "",
        "\t",
        "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
        R"(C:\Program Files\)",
        R"(trailing \\" quote)",
        " ",
        "C:/Program Files/Git/zub-plan-phase 19",
        "--",
    };
    const e2e::scratch_dir record;
    const auto result = e2e::run("fake_vesk", args, {{"FAKE_VESK_RECORD_DIR", record.path()}});
    EXPECT_EQ(result.code, 0u) << result.err;
    EXPECT_EQ(recorded_args(record), args);
}

TEST(ChildProcess, InputAndOutputBytesPassUnchanged) {
    // "\r\n" and Ctrl-Z would be rewritten or end the stream in text mode.
    const std::string input("line\r\nnext\n\x1Atail\0end", 21);
    const e2e::scratch_dir record;
    const auto result = e2e::run("fake_vesk", {},
                                 {{"FAKE_VESK_RECORD_DIR", record.path()},
                                  {"FAKE_VESK_CRT_STDOUT", "crt\\nline\\x0d\\x0a\\x1aend"},
                                  {"FAKE_VESK_STDERR", "err\\nline\\n"}},
                                 input);
    EXPECT_EQ(result.code, 0u);
    EXPECT_EQ(vesk_test::platform::read_file(record.file("stdin.bin")).value(), input);
    EXPECT_EQ(result.out,
              "crt\nline\r\n\x1A"
              "end");
    EXPECT_EQ(result.err, "err\nline\n");
}

TEST(ChildProcess, ExitCodesComeBackWhole) {
    const std::vector<std::string> codes = {"0", "1", "101", "255"};
    for (const std::string& code : codes) {
        const auto result = e2e::run("fake_vesk", {}, {{"FAKE_VESK_EXIT", code}});
        EXPECT_EQ(result.code, std::stoul(code));
    }
}

TEST(ChildProcess, AProgramThatCannotStartIsAnErrorNamingIt) {
    const e2e::scratch_dir dir;
    vesk_test::platform::command cmd;
    cmd.program = dir.file("no-such-program" + std::string(vesk_test::platform::exe_suffix()));
    cmd.arg("x");
    const auto result = vesk_test::platform::run_to_completion(cmd);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.err().kind, vesk_test::platform::error_kind::not_found)
        << vesk_test::platform::debug_rendering(result.err());
    EXPECT_EQ(result.err().path, cmd.program);
}

TEST(ChildProcess, ParallelRunsDoNotWaitForEachOther) {
    // One child reads its input to the end; two siblings sleep far longer. A
    // sibling that inherited a pipe end of the reader's run would keep the
    // reader's input or output open, and the reader's run would then end only
    // with that sibling.
    constexpr int reader_runs = 3;
    start_line start(3);
    std::atomic<bool> a_sibling_finished{false};
    std::atomic<int> readers_done_early{0};
    const auto sibling = [&] {
        start.arrive_and_wait();
        const auto result = e2e::run("fake_vesk", {}, {{"FAKE_VESK_SLEEP_MS", "6000"}});
        a_sibling_finished = true;
        EXPECT_EQ(result.code, 0u);
    };
    std::thread first(sibling);
    std::thread second(sibling);
    start.arrive_and_wait();
    for (int i = 0; i < reader_runs; ++i) {
        const auto result =
            e2e::run("fake_vesk", {}, {{"FAKE_VESK_READ_STDIN", "1"}}, std::string(100000, 'i'));
        EXPECT_EQ(result.code, 0u);
        if (!a_sibling_finished) {
            ++readers_done_early;
        }
    }
    first.join();
    second.join();
    EXPECT_EQ(readers_done_early, reader_runs);
}

}  // namespace
