/*
 * Frames records into bytes and takes them apart again, keeping from the home records a set of
 * directories that remove_homes clears once their worker has ended.
 */
#include "platform/process/worker_records.hpp"

#include <cstdint>
#include <cstring>

#include "platform/files/temp_dir.hpp"

namespace vesk_test::platform {

std::string framed_record(char type, std::string_view bytes) {
    std::string framed(1, type);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // The length goes in this machine's byte order, as take_records copies it back.
    framed.append(reinterpret_cast<const char*>(&size), sizeof size);
    framed.append(bytes);
    return framed;
}

void take_records(std::string& bytes, std::set<std::string>& homes,
                  const std::function<void(char type, std::string_view bytes)>& each) {
    std::size_t at = 0;
    while (bytes.size() - at >= record_head) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 1, sizeof size);
        // With 7 bytes left and a length of 4, only 2 body bytes are here, so the record waits.
        if (bytes.size() - at - record_head < size) {
            break;
        }
        const char type = bytes[at];
        const std::string_view body = std::string_view(bytes).substr(at + record_head, size);
        at += record_head + size;
        if (type == record_home_listed) {
            std::string home(body);
            list_live_temp_dir(home);
            homes.insert(std::move(home));
        } else if (type == record_home_unlisted) {
            std::string home(body);
            unlist_live_temp_dir(home);
            homes.erase(home);
        } else {
            // The view points into `bytes`, so it holds only until the erase below.
            each(type, body);
        }
    }
    bytes.erase(0, at);
}

void remove_homes(const std::set<std::string>& homes) {
    // Homes the worker unlisted itself were already erased by take_records.
    for (const std::string& home : homes) {
        remove_live_temp_dir(home);
    }
}

}  // namespace vesk_test::platform
