/*
 * Turns a tool's name into a command that can be started, or into the reason why there is none. An
 * environment variable named after the tool is asked first; only when it is unset is the directory
 * of the running executable tried. Whichever path is found must be a regular file, and a wrapper
 * named by a second variable, when set, is then put in front of it. The environment is read anew
 * on each lookup, while the executable's directory is worked out once and kept.
 */
#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace vesk_test::platform {

namespace {

constexpr std::string_view tool_prefix = "VESK_BIN_EXE_";

// Built by appending: GCC 12 at -O3 misreads `"x" + std::string&&` as an overlapping copy.
std::string grave(std::string_view text) {
    std::string out = "`";
    out += text;
    out += '`';
    return out;
}

// Lists the tools that do have a variable by cutting the prefix off matching names:
// `VESK_BIN_EXE_cat` is shown as "cat". With no match at all, the help text suggests an
// integration test instead.
std::string unset_explanation(std::string_view variable) {
    std::string message = grave(variable) + " is unset\n";
    std::vector<std::string> known;
    for (const std::string& name : env_names()) {
        if (name.size() >= tool_prefix.size() &&
            name.compare(0, tool_prefix.size(), tool_prefix) == 0) {
            std::string quoted = "\"";
            quoted.append(name, tool_prefix.size());
            quoted += '"';
            known.push_back(std::move(quoted));
        }
    }
    if (known.empty()) {
        return message +
               "help: if this is running within a unit test, move it to an integration test to "
               "gain access to " +
               grave(variable);
    }
    message += "help: available binary names are ";
    for (std::size_t i = 0; i < known.size(); ++i) {
        message += (i == 0 ? "" : ", ") + known[i];
    }
    return message;
}

// The directory that holds the running executable (or its parent when that
// is named `deps`), read once: it never changes while the process runs.
// Never destroyed, so that its first use on a case thread registers no exit
// handler above the runner's own.
const std::string& executable_dir() {
    // The language runs this initializer once even when several threads arrive together, so
    // callers need no lock. An executable at `/t/deps/x` gives `/t`.
    static const std::string* const dir = [] {
        std::string found = parent_path(current_exe_path());
        if (file_name(found) == "deps") {
            found = parent_path(found);
        }
        return new std::string(std::move(found));
    }();
    return *dir;
}

// A file found by path, with what the system said about it.
struct found_file {
    std::string path;
    std::filesystem::file_status status;
};

// The tool beside the executable, when something by its name is there.
std::optional<found_file> beside_executable(std::string_view tool) {
    std::string candidate = tool_beside_executable(tool);
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(to_path(candidate), code);
    // A status that cannot be read counts as absence here, so the lookup ends in the unset
    // explanation and not in an error.
    if (code || !std::filesystem::exists(status)) {
        return std::nullopt;
    }
    return found_file{std::move(candidate), status};
}

result<void> check_regular_status(const std::filesystem::file_status& status,
                                  const std::string& path) {
    if (!std::filesystem::is_regular_file(status)) {
        return error{error_kind::not_found, std::nullopt, "not a regular file", path};
    }
    return {};
}

}  // namespace

std::string tool_path_variable(std::string_view tool) {
    return std::string(tool_prefix) + std::string(tool);
}

std::string tool_beside_executable(std::string_view tool) {
    return join_path(executable_dir(), std::string(tool) + std::string(exe_suffix()));
}

std::string runner_wrapper_variable() {
    return std::string("VESK_TARGET_") + VESK_TARGET_KEY + "_RUNNER";
}

// Blanks are not merged: "a  b" gives "a", "" and "b". Empty text gives one empty piece, so the
// result has a first element for every input.
std::vector<std::string> split_at_blanks(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', start);
        // At the last piece `blank` is npos, and the huge count is cut to what remains of the
        // text.
        pieces.emplace_back(text.substr(start, blank - start));
        if (blank == std::string_view::npos) {
            return pieces;
        }
        start = blank + 1;
    }
}

result<void> check_regular_file(const std::string& path) {
    std::error_code code;
    const auto status = std::filesystem::status(to_path(path), code);
    if (code) {
        return with_path(from_error_code(code), path);
    }
    return check_regular_status(status, path);
}

// Fills exactly one of the result's three slots: the command, the error or the explanation. A
// variable that is set but names an unusable file is an error, with no fallback to the
// executable's directory.
tool_lookup find_tool(std::string_view tool) {
    const std::string variable = tool_path_variable(tool);
    std::optional<std::string> path = env_var(variable);
    result<void> usable;
    if (path) {
        usable = check_regular_file(*path);
    } else if (std::optional<found_file> beside = beside_executable(tool)) {
        // Reuses the status read during the search, and must come before the path is moved out on
        // the next line.
        usable = check_regular_status(beside->status, beside->path);
        path = std::move(beside->path);
    } else {
        return tool_lookup{std::nullopt, std::nullopt, unset_explanation(variable)};
    }
    if (!usable) {
        return tool_lookup{std::nullopt, usable.err(), std::nullopt};
    }
    command cmd;
    if (const auto wrapper = env_var(runner_wrapper_variable())) {
        std::vector<std::string> pieces = split_at_blanks(*wrapper);
        cmd.program = pieces.front();
        // With the wrapper "run -q" and the tool `/b/t`, the program is `run` and its arguments
        // are `-q` and `/b/t`.
        cmd.args.assign(pieces.begin() + 1, pieces.end());
        cmd.args.push_back(*path);
    } else {
        cmd.program = *path;
    }
    return tool_lookup{std::move(cmd), std::nullopt, std::nullopt};
}

}  // namespace vesk_test::platform
