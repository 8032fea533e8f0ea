// The stand-in vesk's alarm store: every accepted alarm is one appended line.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

// Runs vesk once, with ZEM_HOME choosing the directory of the store. The body goes in as three
// arguments, which the store shows joined by spaces: "body of new" for the id "new".
e2e::outcome schedule(const std::string& zem_home, const std::string& id) {
    return e2e::run("vesk", {"new-alarm", id, "+1h", "body", "of", id}, {{"ZEM_HOME", zem_home}});
}

// Returns the lines without their breaks. Text after the last break is not returned but fails the
// expectation: "a\nb" gives only "a", with start at 2 and the size 3. Empty text gives no lines
// and passes.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the store must end with a whole line";
    return lines;
}

TEST(AlarmStore, AlarmsAreAppendedAfterWhatTheStoreHeld) {
    const e2e::scratch_dir zem;
    const std::string before = "{\"id\":\"old\",\"when\":\"+2h\",\"body\":\"kept\"}\n";
    ASSERT_TRUE(vesk_test::platform::write_file(zem.file("alarms.jsonl"), before).ok());
    const auto run = schedule(zem.path(), "new");
    ASSERT_EQ(run.code, 0u) << run.err;
    const auto store = vesk_test::platform::read_file(zem.file("alarms.jsonl"));
    ASSERT_TRUE(store.ok());
    // Comparing the whole file shows both that the old line is unchanged and that exactly one line
    // follows it.
    EXPECT_EQ(store.value(),
              before + "{\"id\":\"new\",\"when\":\"+1h\",\"body\":\"body of new\"}\n");
}

// Runs that overlap must each leave their alarm: none may write the store
// back over another's line.
TEST(AlarmStore, OverlappingRunsLoseNoAlarm) {
    const e2e::scratch_dir zem;
    constexpr int writers = 6;
    constexpr int runs_each = 8;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock; they are read only
    // after the joins.
    std::vector<int> failures(writers, 0);
    for (int w = 0; w < writers; ++w) {
        // w is captured by value because the loop changes it while earlier threads still run.
        threads.emplace_back([&, w] {
            for (int r = 0; r < runs_each; ++r) {
                const std::string id = "w" + std::to_string(w) + "r" + std::to_string(r);
                failures[static_cast<std::size_t>(w)] += schedule(zem.path(), id).code != 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), writers);
    const auto store = vesk_test::platform::read_file(zem.file("alarms.jsonl"));
    ASSERT_TRUE(store.ok());
    std::vector<std::string> lines = lines_of(store.value());
    // Overlapping runs may append in any order, and set_difference needs sorted input, so both
    // lists are sorted. The expected one holds 6 * 8 = 48 lines.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected;
    for (int w = 0; w < writers; ++w) {
        for (int r = 0; r < runs_each; ++r) {
            const std::string id = "w" + std::to_string(w) + "r" + std::to_string(r);
            expected.push_back("{\"id\":\"" + id + "\",\"when\":\"+1h\",\"body\":\"body of " + id +
                               "\"}");
        }
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> lost;
    // Repeated lines are counted, so an alarm stored twice shows up in extra. A garbled line shows
    // up in extra too, with its alarm in lost.
    std::set_difference(expected.begin(), expected.end(), lines.begin(), lines.end(),
                        std::back_inserter(lost));
    std::vector<std::string> extra;
    std::set_difference(lines.begin(), lines.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    EXPECT_EQ(lost, std::vector<std::string>{}) << "alarms the store lost";
    EXPECT_EQ(extra, std::vector<std::string>{}) << "lines the store holds beyond the alarms";
}

}  // namespace
