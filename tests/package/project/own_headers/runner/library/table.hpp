// The project's own header, at a path the runner's internals also use.
#pragma once

namespace package_user {
constexpr bool own_table_header = true;
}
