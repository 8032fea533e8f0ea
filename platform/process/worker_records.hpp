// The records a worker sends the runner beside its cases' own (which the
// runner's supervisor reads): the homes it lists and unlists as it goes, so
// that the runner can remove those a worker that died left. Each record is
// one byte of type, the length as 4 bytes, then the bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace vesk_test::platform {

constexpr char record_home_listed = 'H';
constexpr char record_home_unlisted = 'h';

// A record's type and length.
constexpr std::size_t record_head = 5;

// One record, framed.
std::string framed_record(char type, std::string_view bytes);

// Takes the whole records from the front of `bytes` (one cut short stays
// for more to come): a home listed or unlisted is kept in `homes` and in
// this process's list of live homes; every other record goes to `each`.
void take_records(std::string& bytes, std::set<std::string>& homes,
                  const std::function<void(char type, std::string_view bytes)>& each);

// Removes what a worker that ended left of its homes.
void remove_homes(const std::set<std::string>& homes);

}  // namespace vesk_test::platform
