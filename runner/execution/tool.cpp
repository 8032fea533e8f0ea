/*
 * Turns a tool lookup into a command: an unset tool throws out of tool_command, and the other two
 * outcomes go to command_of.
 */
#include "runner/execution/tool.hpp"

#include "runner/execution/failure.hpp"
#include "runner/options/options.hpp"

namespace vesk_test::runner {

platform::result<platform::command> tool_command(std::string_view tool) {
    platform::tool_lookup lookup = platform::find_tool(tool);
    if (lookup.unset_message) {
        fail(*lookup.unset_message);
    }
    return command_of(std::move(lookup));
}

platform::result<platform::command> command_of(platform::tool_lookup lookup) {
    if (lookup.not_found) {
        return *lookup.not_found;
    }
    // Dereferences `found` unchecked, so callers must rule out unset_message first.
    platform::command cmd = std::move(*lookup.found);
    cmd.time_limit = case_timeout_setting();
    return cmd;
}

}  // namespace vesk_test::runner
