#include "runner/execution/workers/worker_messages.hpp"

#include <cstdint>
#include <cstring>

namespace vesk_test::runner {

namespace {

constexpr std::size_t elapsed_size = sizeof(std::int64_t);

}  // namespace

std::string encode(const worker_report& report) {
    const std::int64_t elapsed = report.elapsed.count();
    std::string out(elapsed_size, '\0');
    std::memcpy(out.data(), &elapsed, elapsed_size);
    out += encode(report.report);
    return out;
}

std::optional<worker_report> decode_worker_report(std::string_view bytes) {
    if (bytes.size() < elapsed_size) {
        return std::nullopt;
    }
    std::int64_t elapsed = 0;
    std::memcpy(&elapsed, bytes.data(), elapsed_size);
    auto report = decode_report(bytes.substr(elapsed_size));
    if (!report) {
        return std::nullopt;
    }
    return worker_report{std::move(*report), std::chrono::nanoseconds(elapsed)};
}

}  // namespace vesk_test::runner
