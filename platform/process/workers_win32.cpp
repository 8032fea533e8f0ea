#include "platform/process/workers.hpp"

namespace vesk_test::platform {

void serve_if_worker(worker_body) {}

bool start_worker_server(worker_body) {
    return false;
}

std::optional<std::string> next_worker_request() {
    return std::nullopt;
}

void send_worker_record(char, const char*, std::size_t) {}

void watch_worker_endings(void (*)()) {}

void listen_to_workers(worker_listener) {}

void start_worker(std::uint64_t) {}

bool send_worker_request(std::uint64_t, std::string_view) {
    return false;
}

void set_worker_deadline(std::uint64_t, std::optional<std::chrono::steady_clock::time_point>) {}

void release_worker(std::uint64_t) {}

void end_worker(std::uint64_t) {}

void end_all_workers() {}

}  // namespace vesk_test::platform
