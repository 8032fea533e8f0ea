/*
 * Packs and unpacks the typed records that a case process streams to its runner. The runner
 * gathers them in one string, can ask whether a report is in yet, and settles the string at the
 * end, which also removes homes still listed.
 */
#include "platform/process/case_process_records.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files/temp_dir.hpp"

namespace vesk_test::platform {

std::string framed_record(char type, std::string_view bytes) {
    std::string framed(1, type);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // Host byte order: `walk_records` copies it back the same way. 'R' with "ok" makes 7 bytes.
    framed.append(reinterpret_cast<const char*>(&size), sizeof size);
    framed.append(bytes);
    return framed;
}

namespace {

// Calls `each(type, bytes)` for every whole record, in order; a truncated
// last record is left out. Stops early when `each` returns false.
template <typename Each>
void walk_records(std::string_view records, Each each) {
    std::size_t at = 0;
    // `at` never passes the end, so the subtraction cannot wrap.
    while (records.size() - at >= 5) {
        std::uint32_t size = 0;
        std::memcpy(&size, records.data() + at + 1, sizeof size);
        // With 7 bytes left and a size of 3, 2 < 3 ends the walk.
        if (records.size() - at - 5 < size) {
            return;
        }
        const char type = records[at];
        const std::string_view bytes = records.substr(at + 5, size);
        at += 5 + size;
        if (!each(type, bytes)) {
            return;
        }
    }
}

}  // namespace

bool holds_report(std::string_view records) {
    bool found = false;
    walk_records(records, [&](char type, std::string_view) {
        // Plain assignment is enough, as the walk stops at the first report.
        found = type == record_report;
        return !found;
    });
    return found;
}

std::optional<std::string> settle_records(const std::string& records) {
    std::optional<std::string> report;
    std::vector<std::string> homes;
    walk_records(records, [&](char type, std::string_view bytes) {
        if (type == record_report) {
            report = std::string(bytes);
        } else if (type == record_home_listed) {
            homes.emplace_back(bytes);
            list_live_temp_dir(homes.back());
        } else if (type == record_home_unlisted) {
            unlist_live_temp_dir(std::string(bytes));
            // Drops every equal entry, even a home listed twice.
            std::erase(homes, bytes);
        }
        return true;
    });
    // Only after the whole walk, since a later record may unlist a home.
    for (const std::string& home : homes) {
        remove_live_temp_dir(home);
    }
    return report;
}

}  // namespace vesk_test::platform
