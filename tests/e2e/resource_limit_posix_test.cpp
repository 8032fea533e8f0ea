// Runs under resource limits set by the with_limits wrapper: memory that runs
// out while a case or a vesk floods output, and a store file that cannot grow.
// Whatever runs out, the run ends in seconds with its documented status.
#include <gtest/gtest.h>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

// A hang becomes death by SIGALRM after this long.
const std::string time_allowed = "120";
// Address space for the limited program and its children.
const std::string one_gib = std::to_string(1ull << 30);

e2e::outcome run_limited(const std::vector<std::string>& limits, const std::string& program,
                         const std::vector<std::string>& args, const e2e::env_list& env) {
    std::vector<std::string> all = limits;
    all.insert(all.end(), {"--seconds", time_allowed, "--", e2e::bin_path(program)});
    all.insert(all.end(), args.begin(), args.end());
    return e2e::run("with_limits", all, env);
}

const std::string cut_note = "\n[captured output cut: out of memory]\n";

// A case prints more than the memory there is: its output is cut, it still
// fails with its own failure report, and the case beside it passes; in the
// runner's process and in a case process of its own alike.
TEST(MemoryLimit, CaseFloodingBeyondMemoryIsCutAndTheRunGoesOn) {
    if (e2e::under_sanitizer) {
        GTEST_SKIP() << "address-space limits do not work under a sanitizer";
    }
    for (const char* isolate : {"0", "1"}) {
        SCOPED_TRACE(std::string("VESK_TEST_ISOLATE=") + isolate);
        const auto result =
            run_limited({"--address-space", one_gib}, "sampler",
                        {"--test-threads", "2", "--exact", "floods_then_fails", "passes"},
                        {{"SAMPLER_FLOOD_BYTES", "1500000000"}, {"VESK_TEST_ISOLATE", isolate}});
        ASSERT_EQ(result.code, 101u) << result.err;
        EXPECT_NE(result.out.find("test passes ... ok\n"), std::string::npos);
        EXPECT_NE(result.out.find("test floods_then_fails ... FAILED\n"), std::string::npos);
        const std::string section = e2e::section_of(result.out, "floods_then_fails");
        ASSERT_GE(section.size(), cut_note.size() + 1);
        EXPECT_EQ(section.substr(0, 4096), std::string(4096, 'y'));
        // The beginning is kept, then the failure report, then the note at the end.
        EXPECT_EQ(section.substr(section.size() - cut_note.size() - 1), cut_note + "\n");
        EXPECT_NE(section.find("failed at tests/sampler.cpp:60:1:\nflooded\n"), std::string::npos);
        EXPECT_NE(result.out.find("test result: FAILED. 1 passed; 1 failed"), std::string::npos);
    }
}

// A vesk floods both streams beyond memory: its case fails with an
// out-of-memory error, the other case passes, and no home is left.
TEST(MemoryLimit, VeskFloodingBeyondMemoryFailsItsCaseOnly) {
    if (e2e::under_sanitizer) {
        GTEST_SKIP() << "address-space limits do not work under a sanitizer";
    }
    const e2e::scratch_dir base;
    const auto result = run_limited(
        {"--address-space", one_gib}, "new_alarm_intake",
        {"--test-threads", "2", "--exact", "stdin_body_accepted", "message_file_body_accepted"},
        {{"VESK_BIN_EXE_vesk", e2e::bin_path("fake_vesk")},
         {"FAKE_VESK_FLOOD", "700000000"},
         {"FAKE_VESK_FLOOD_ONLY_WITH", "--message-file"},
         {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED\\n"},
         {"TMPDIR", base.path()}});
    ASSERT_EQ(result.code, 101u) << result.err;
    EXPECT_NE(result.out.find("test stdin_body_accepted ... ok\n"), std::string::npos);
    const std::string section = e2e::section_of(result.out, "message_file_body_accepted");
    EXPECT_NE(section.find("spawn vesk: OutOfMemory: the child's standard "), std::string::npos)
        << section;
    EXPECT_NE(section.find(" did not fit in memory and was discarded\n"), std::string::npos)
        << section;
    EXPECT_EQ(result.err.find("thread 'main'"), std::string::npos) << result.err;
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

// A store that has reached the file-size limit refuses the new alarm and
// keeps every alarm it held.
TEST(FileSizeLimit, AFailedStoreKeepsTheAlarmsItHeld) {
    const e2e::scratch_dir zem;
    std::string held;
    for (int i = 0; held.size() < 8192; ++i) {
        held += "{\"id\":\"old" + std::to_string(i) + "\",\"when\":\"+1h\",\"body\":\"kept\"}\n";
    }
    ASSERT_TRUE(vesk_test::platform::write_file(zem.file("alarms.jsonl"), held).ok());
    const auto result =
        run_limited({"--file-size", "4096"}, "vesk", {"new-alarm", "new", "+1h", "body"},
                    {{"ZEM_HOME", zem.path()}});
    EXPECT_EQ(result.code, 1u) << result.err;
    EXPECT_NE(result.err.find("vesk: cannot store alarm: "), std::string::npos) << result.err;
    const auto store = vesk_test::platform::read_file(zem.file("alarms.jsonl"));
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store.value(), held);
}

// A line that would cross the limit is refused whole: no piece of it stays
// behind for the next alarm to start inside.
TEST(FileSizeLimit, ALineCrossingTheLimitLeavesNoPiece) {
    const e2e::scratch_dir zem;
    const std::string held = "{\"id\":\"old\",\"when\":\"+1h\",\"body\":\"kept\"}\n";
    ASSERT_TRUE(vesk_test::platform::write_file(zem.file("alarms.jsonl"), held).ok());
    const auto limit = std::to_string(held.size() + 10);
    const auto result =
        run_limited({"--file-size", limit}, "vesk", {"new-alarm", "new", "+1h", "body"},
                    {{"ZEM_HOME", zem.path()}});
    EXPECT_EQ(result.code, 1u) << result.err;
    const auto store = vesk_test::platform::read_file(zem.file("alarms.jsonl"));
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store.value(), held);
}

}  // namespace
