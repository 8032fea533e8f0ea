#include "platform/process/case_process_records.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/files/temp_dir.hpp"

namespace vesk_test::platform {

std::string framed_record(char type, std::string_view bytes) {
    std::string framed(1, type);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    framed.append(reinterpret_cast<const char*>(&size), sizeof size);
    framed.append(bytes);
    return framed;
}

std::optional<std::string> settle_records(const std::string& records) {
    std::optional<std::string> report;
    std::vector<std::string> homes;
    std::size_t at = 0;
    while (records.size() - at >= 5) {
        std::uint32_t size = 0;
        std::memcpy(&size, records.data() + at + 1, sizeof size);
        if (records.size() - at - 5 < size) {
            break;
        }
        std::string bytes = records.substr(at + 5, size);
        const char type = records[at];
        at += 5 + size;
        if (type == record_report) {
            report = std::move(bytes);
        } else if (type == record_home_listed) {
            list_live_temp_dir(bytes);
            homes.push_back(std::move(bytes));
        } else if (type == record_home_unlisted) {
            unlist_live_temp_dir(bytes);
            std::erase(homes, bytes);
        }
    }
    for (const std::string& home : homes) {
        remove_live_temp_dir(home);
    }
    return report;
}

}  // namespace vesk_test::platform
