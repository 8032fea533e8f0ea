// Which golden names stay inside the golden directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_test::detail {

// Why `name` does not name a file inside the golden directory on every
// platform (empty, absolute, a drive or stream, a `..` part, a device name of
// Windows with any extension), or nullopt when it does.
std::optional<std::string> golden_name_problem(std::string_view name);

}  // namespace vesk_test::detail
