// The records a case process sends the runner on its report channel: the
// homes it lists and unlists as it goes, and its report. Each record is one
// byte of type, the length as 4 bytes, then the bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_test::platform {

constexpr char record_home_listed = 'H';
constexpr char record_home_unlisted = 'h';
constexpr char record_report = 'R';

// One record, framed.
std::string framed_record(char type, std::string_view bytes);

// The records hold a whole report.
bool holds_report(std::string_view records);

// Takes the report and the homes out of a case process's records (a
// truncated last record is ignored); removes the homes the case process
// left. Returns the last report, when it sent one.
std::optional<std::string> settle_records(const std::string& records);

}  // namespace vesk_test::platform
