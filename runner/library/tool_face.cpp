// vesk_test::tool_command: the tool lookup with advice for a test author.
#include <string>

#include "platform/system/env.hpp"
#include "runner/execution/tool.hpp"
#include "runner/library/check_failure.hpp"
#include "vesk_test/programs.hpp"

namespace vesk_test {

namespace {

// The tools that the environment does name, each in double quotes, or "".
std::string named_tools() {
    const std::string prefix = platform::tool_path_variable("");
    std::string names;
    for (const std::string& name : platform::env_names()) {
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            names += names.empty() ? "\"" : ", \"";
            names.append(name, prefix.size());
            names += '"';
        }
    }
    return names;
}

// Built by appending: GCC 12 at -O3 misreads `"x" + std::string&&` as an overlapping copy.
std::string how_to_name(std::string_view tool) {
    const std::string variable = platform::tool_path_variable(tool);
    std::string message = "nothing names the tool `";
    message += tool;
    message += "`: `";
    message += variable;
    message += "` is unset and ";
    message += platform::tool_beside_executable(tool);
    message += " does not exist\nhelp: set `";
    message += variable;
    message +=
        "` to the tool's path in the test's environment (in CMake, the test property "
        "ENVIRONMENT with `";
    message += variable;
    message += "=$<TARGET_FILE:";
    message += tool;
    message += ">`), or build the tool into the test executable's directory";
    if (const std::string others = named_tools(); !others.empty()) {
        message += "\nnote: the environment names these tools: ";
        message += others;
    }
    return message;
}

}  // namespace

result<platform::command> tool_command(std::string_view tool, source_position where) {
    platform::tool_lookup lookup = platform::find_tool(tool);
    if (lookup.unset_message) {
        // Fails as a check does; where that returns, the result says why too.
        std::string message = how_to_name(tool);
        detail::fail_check(message, where);
        return platform::error{platform::error_kind::not_found, std::nullopt, std::move(message),
                               std::nullopt};
    }
    return runner::command_of(std::move(lookup));
}

}  // namespace vesk_test
