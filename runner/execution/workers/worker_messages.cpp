#include "runner/execution/workers/worker_messages.hpp"

#include <cstdint>
#include <cstring>

namespace vesk_test::runner {

namespace {

constexpr std::size_t elapsed_size = sizeof(std::int64_t);

}  // namespace

ending_bytes encode(const platform::worker_ending& ending) {
    ending_bytes out{};
    out.bytes[0] = ending.known ? 1 : 0;
    const std::int32_t signal = ending.signal;
    const std::uint32_t exception = ending.windows_exception;
    const std::int32_t status = ending.exit_status;
    std::memcpy(out.bytes + 1, &signal, 4);
    std::memcpy(out.bytes + 5, &exception, 4);
    std::memcpy(out.bytes + 9, &status, 4);
    return out;
}

std::optional<platform::worker_ending> decode_ending(std::string_view bytes) {
    if (bytes.size() != sizeof(ending_bytes::bytes)) {
        return std::nullopt;
    }
    platform::worker_ending ending;
    ending.known = bytes[0] != 0;
    std::int32_t signal = 0;
    std::int32_t status = 0;
    std::memcpy(&signal, bytes.data() + 1, 4);
    std::memcpy(&ending.windows_exception, bytes.data() + 5, 4);
    std::memcpy(&status, bytes.data() + 9, 4);
    ending.signal = signal;
    ending.exit_status = status;
    return ending;
}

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
