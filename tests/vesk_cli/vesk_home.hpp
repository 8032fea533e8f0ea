// The isolated home a `vesk` case runs in, and what `vesk` leaves there.
#pragma once

#include <string>

#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

// The command for `vesk` with ZEM_HOME set to `zem_home`.
inline vesk_test::command vesk_with_zem_home(const std::string& zem_home) {
    vesk_test::command cmd = vesk_test::check(vesk_test::tool_command("vesk"));
    cmd.env("ZEM_HOME", zem_home);
    return cmd;
}

// The command for `vesk` with its alarm store in `home`.
inline vesk_test::command vesk_in(const vesk_test::temp_dir& home) {
    return vesk_with_zem_home(home.path());
}

// Path of the alarm store in `home`.
inline std::string store_path(const vesk_test::temp_dir& home) {
    return vesk_test::join_path(home.path(), "alarms.jsonl");
}

// The first line `vesk` wrote to standard error.
inline std::string first_error_line(const vesk_test::run_result& run) {
    const std::string text = vesk_test::decode_lossy(run.err);
    return text.substr(0, text.find('\n'));
}

// Everything in the alarm store; empty when `vesk` never wrote it.
inline std::string stored_alarms(const vesk_test::temp_dir& home) {
    const vesk_test::result<std::string> bytes = vesk_test::read_file(store_path(home));
    return bytes ? bytes.value() : std::string();
}
