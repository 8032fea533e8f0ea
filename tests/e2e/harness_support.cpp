/*
 * Starts the built programs for end-to-end tests and prepares what they print for comparison. A
 * program name becomes a path beside the test binary, then a command that runs to completion and
 * comes back as exit code and both output texts. Failures of the set-up itself, such as a program
 * that cannot be run or a golden file that cannot be read, are thrown, while the schema check and
 * the section lookup report theirs in the returned text.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace e2e {

std::string bin_path(std::string_view name) {
    return vesk_test::platform::join_path(
        vesk_test::platform::parent_path(vesk_test::platform::current_exe_path()),
        std::string(name) + std::string(vesk_test::platform::exe_suffix()));
}

outcome run(std::string_view program, const std::vector<std::string>& args, const env_list& env,
            std::optional<std::string> input) {
    vesk_test::platform::command cmd;
    cmd.program = bin_path(program);
    cmd.args = args;
    cmd.env_changes = env;
    cmd.stdin_bytes = std::move(input);
    // An error here means the run itself failed; a program's non-zero exit code is an ordinary
    // outcome for the caller to check.
    auto result = vesk_test::platform::run_to_completion(cmd);
    if (!result) {
        throw std::runtime_error("cannot run " + cmd.program + ": " +
                                 vesk_test::platform::debug_rendering(result.err()));
    }
    return outcome{result.value().exit_code, result.value().out, result.value().err};
}

std::optional<std::string> surefire_schema_errors(const std::string& document) {
    const std::string xmllint = "/usr/bin/xmllint";
    if (vesk_test::platform::exe_suffix() == ".exe" ||
        !vesk_test::platform::check_regular_file(xmllint)) {
        return std::nullopt;
    }
    // The space after the name keeps this from matching an enclosing "<testsuites>" tag.
    const std::size_t begin = document.find("<testsuite ");
    const std::size_t end = document.find("</testsuite>");
    if (begin == std::string::npos || end == std::string::npos) {
        return "the document holds no testsuite:\n" + document;
    }
    vesk_test::platform::command cmd;
    cmd.program = xmllint;
    cmd.args = {"--noout", "--schema",
                std::string(VESK_GOLDEN_DIR) + "/../surefire-test-report.xsd", "-"};
    // 12 is the length of "</testsuite>", so the closing tag is kept: begin 40 and end 100 give 72
    // characters.
    cmd.stdin_bytes = document.substr(begin, end + 12 - begin);
    const auto checked = vesk_test::platform::run_to_completion(cmd);
    if (!checked) {
        return "cannot run xmllint: " + vesk_test::platform::debug_rendering(checked.err());
    }
    if (checked.value().exit_code != 0) {
        // The document is appended so that the result is non-empty, and thus a failure, even if
        // xmllint wrote nothing.
        return checked.value().err + document;
    }
    return std::string();
}

outcome run_intake_with_fake(const std::vector<std::string>& args, env_list env) {
    env.emplace_back("VESK_BIN_EXE_vesk", bin_path("fake_vesk"));
    return run("new_alarm_intake", args, env);
}

std::string golden(std::string_view name) {
    const std::string path = std::string(VESK_GOLDEN_DIR) + "/" + std::string(name);
    auto bytes = vesk_test::platform::read_file(path);
    if (!bytes) {
        throw std::runtime_error("missing golden file " + path);
    }
    return bytes.value();
}

std::string normalise_durations(std::string text) {
    // Static, so each pattern is compiled once, on the first call.
    static const std::regex run_time("finished in [0-9]+\\.[0-9]{2}s");
    static const std::regex case_time("<[0-9]+\\.[0-9]{3}s>");
    text = std::regex_replace(text, run_time, "finished in N.NNs");
    return std::regex_replace(text, case_time, "<N.NNNs>");
}

std::string normalise_exec_times(std::string text) {
    // The fraction is optional: both 3 and 0.25 become N.
    static const std::regex exec_time("\"exec_time\": [0-9]+(\\.[0-9]+)?");
    return std::regex_replace(text, exec_time, "\"exec_time\": N");
}

scratch_dir::scratch_dir() {
    auto made = vesk_test::platform::temp_dir::create();
    if (!made) {
        throw std::runtime_error(vesk_test::platform::debug_rendering(made.err()));
    }
    // The path is copied out before the next line moves the directory object away.
    path_ = made.value().path();
    owner_.emplace(std::move(made).value());
}

std::string scratch_dir::file(std::string_view name) const {
    return vesk_test::platform::join_path(path_, name);
}

std::vector<std::string> leftover_homes(const std::string& dir) {
    std::vector<std::string> names;
    // With an error code, a directory that cannot be opened yields an empty list instead of an
    // exception.
    std::error_code code;
    for (const auto& entry :
         std::filesystem::directory_iterator(vesk_test::platform::to_path(dir), code)) {
        const std::string name = vesk_test::platform::from_path(entry.path().filename());
        // Searching backwards from position 0 can match only at the very start of the name.
        if (name.rfind(".tmp", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

std::string section_of(const std::string& out, const std::string& name) {
    const std::string header = "---- " + name + " stdout ----\n";
    const auto start = out.find(header);
    if (start == std::string::npos) {
        return "<no section for " + name + ">";
    }
    const auto body = start + header.size();
    // npos is the largest value, so min picks whichever marker exists, or the nearer of two. With
    // body at 30 and a marker at 75, 45 characters are returned; with neither, the rest of the
    // text.
    const auto end = std::min(out.find("\n---- ", body), out.find("\nfailures:\n", body));
    return out.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

}  // namespace e2e
