// Running the built executables from end-to-end tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/temp_dir.hpp"

namespace e2e {

// The executables under test run under a sanitizer runtime, which takes
// SIGSEGV itself (ending the process with its own status instead of the
// signal) and maps far more memory than any useful limit allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(VESK_EXECUTABLES_UNDER_ASAN)
inline constexpr bool under_sanitizer = true;
#else
inline constexpr bool under_sanitizer = false;
#endif

using env_list = std::vector<std::pair<std::string, std::string>>;

// Path of an executable built beside the test binary ("" suffix on POSIX, ".exe" on Windows).
std::string bin_path(std::string_view name);

struct outcome {
    std::uint32_t code = 0;
    std::string out;
    std::string err;
};

// Runs a built executable with arguments, environment changes and optional input.
outcome run(std::string_view program, const std::vector<std::string>& args,
            const env_list& env = {}, std::optional<std::string> input = std::nullopt);

// How run_with_broken_stdout breaks the standard output it gives the program.
enum class stdout_fault {
    // The program starts without any standard output.
    closed,
    // A pipe whose reader takes the first byte and then closes its end.
    reader_gone,
};

// Runs a built executable whose standard output is broken as `fault` says and
// whose standard input is empty; `out` stays empty, `err` holds what it wrote
// to standard error. The exit code is 128 + the signal number for a program
// killed by a signal on POSIX.
outcome run_with_broken_stdout(std::string_view program, const std::vector<std::string>& args,
                               const env_list& env, stdout_fault fault);

// Runs new_alarm_intake with our fake vesk selected through VESK_BIN_EXE_vesk.
outcome run_intake_with_fake(const std::vector<std::string>& args, env_list env);

// Content of a golden file in tests/e2e/golden.
std::string golden(std::string_view name);

// Replaces every run duration ("finished in 0.12s") and case duration ("<0.123s>")
// by a fixed text so that golden files can hold the rest byte for byte.
std::string normalise_durations(std::string text);

// Replaces every "exec_time" value of JSON report lines by a fixed text.
std::string normalise_exec_times(std::string text);

// Checks the one testsuite of a CI document (XML_OUTPUT_FILE) against the
// Surefire schema with xmllint: nullopt when xmllint is not at hand (as on
// Windows), else what xmllint said, empty when the testsuite is valid.
std::optional<std::string> surefire_schema_errors(const std::string& document);

// A scratch directory removed when the object dies.
class scratch_dir {
  public:
    scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const;

  private:
    std::string path_;
    std::optional<vesk_test::platform::temp_dir> owner_;
};

// What the pretty report shows below "---- NAME stdout ----" for a failed
// case, up to the next case's section or the list of failures.
std::string section_of(const std::string& out, const std::string& name);

// Names of entries of `dir` that start with ".tmp".
std::vector<std::string> leftover_homes(const std::string& dir);

}  // namespace e2e
