/*
 * Packs how a worker ended into 13 bytes and unpacks it: the known flag at 0, then 4-byte values
 * at 1, 5 and 9, in native byte order. Both functions must keep the same offsets.
 */
#include "runner/execution/workers/worker_messages.hpp"

#include <cstdint>
#include <cstring>

namespace vesk_test::runner {

ending_bytes encode(const platform::worker_ending& ending) {
    ending_bytes out{};
    out.bytes[0] = ending.known ? 1 : 0;
    const std::int32_t signal = ending.signal;
    const std::uint32_t exception = ending.windows_exception;
    const std::int32_t status = ending.exit_status;
    // Copied bytewise, since these offsets are not aligned; nothing here allocates, as a signal
    // handler may be calling.
    std::memcpy(out.bytes + 1, &signal, 4);
    std::memcpy(out.bytes + 5, &exception, 4);
    std::memcpy(out.bytes + 9, &status, 4);
    return out;
}

std::optional<platform::worker_ending> decode_ending(std::string_view bytes) {
    // The exact length keeps the fixed-offset reads below inside `bytes`.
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

}  // namespace vesk_test::runner
