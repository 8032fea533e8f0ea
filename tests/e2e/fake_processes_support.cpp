/*
 * Reads process ids from the file names in a directory and polls until none of those processes
 * runs or the patience is spent. Each poll reads the directory again, so processes recorded
 * meanwhile count too. Those the last poll found running are ended and returned.
 */
#include <filesystem>
#include <thread>

#include "e2e/fake_processes.hpp"
#include "platform/files/fs.hpp"

namespace e2e {

std::vector<std::uint64_t> recorded_pids(const std::string& dir) {
    std::vector<std::uint64_t> pids;
    // With an error code passed, a directory that cannot be opened gives an empty list instead of
    // an exception.
    std::error_code code;
    for (const auto& entry :
         std::filesystem::directory_iterator(vesk_test::platform::to_path(dir), code)) {
        pids.push_back(std::stoull(vesk_test::platform::from_path(entry.path().filename())));
    }
    return pids;
}

std::vector<std::uint64_t> fakes_left_running(const std::string& dir,
                                              std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<std::uint64_t> running;
    for (;;) {
        running.clear();
        for (const std::uint64_t pid : recorded_pids(dir)) {
            if (process_running(pid)) {
                running.push_back(pid);
            }
        }
        // Tested after the scan, so even zero patience gets one look.
        if (running.empty() || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const std::uint64_t pid : running) {
        end_process(pid);
    }
    return running;
}

}  // namespace e2e
