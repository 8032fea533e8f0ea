/*
 * Handles the files and settings that surround a run. Failures take two routes: a malformed
 * setting ends the process through `fatal`, while a file that cannot be made or written comes back
 * as a finished error line for the caller to print, with nullopt meaning success.
 */
#include "runner/driver/engine_run.hpp"

#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"
#include "runner/execution/exit_marker.hpp"
#include "runner/execution/failure.hpp"

namespace vesk_test::runner {

namespace {

std::string error_line(std::string_view what, const platform::error& e) {
    return "error: " + std::string(what) + ": " + platform::debug_rendering(e) + "\n";
}

}  // namespace

engine_settings engine_settings_or_stop() {
    auto read = read_engine_settings(platform::env_var);
    if (auto* failure = std::get_if<setting_failure>(&read)) {
        fatal(failure->message);
    }
    // `fatal` has ended the process if the variant held a failure, so the settings are present
    // here; `std::get` would throw otherwise.
    return std::get<engine_settings>(std::move(read));
}

std::optional<std::string> begin_engine_run(const engine_settings& settings) {
    // Each path is optional, and with neither set nothing is touched. A failure here returns
    // before the exit marker is armed.
    if (settings.shard_status_file) {
        if (auto touched = platform::touch_file(*settings.shard_status_file); !touched) {
            return error_line("cannot create the shard status file", touched.err());
        }
    }
    if (settings.premature_exit_file) {
        if (auto armed = arm_exit_marker(*settings.premature_exit_file); !armed) {
            return error_line("cannot create the premature exit file", armed.err());
        }
    }
    return std::nullopt;
}

std::optional<std::string> write_junit_file(const std::string& path, std::string_view document) {
    // A CI names a file in a directory of its own that need not exist yet.
    if (const std::string parent = platform::parent_path(path); !parent.empty()) {
        if (auto made = platform::create_dir_all(parent); !made) {
            return error_line("cannot write the JUnit file", made.err());
        }
    }
    if (auto written = platform::replace_file(path, document); !written) {
        return error_line("cannot write the JUnit file", written.err());
    }
    return std::nullopt;
}

}  // namespace vesk_test::runner
