// Feeds arbitrary command lines and environment settings to the command-line
// interpreter. Input layout: the first byte says which of the eight settings
// are set (bit i for the i-th name below); the rest, split at NUL bytes, is
// first one value per set setting, then the arguments, program name first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "runner/options/command_line.hpp"

namespace {

using fuzz::require;

// The order of the names fixes which mask bit decode() gives to which setting, so moving an entry
// changes what existing inputs mean. One mask byte has room for exactly these eight. The lookup
// below also uses the table as its list of permitted names.
constexpr std::array<std::string_view, 8> setting_names = {
    vesk_test::runner::thread_count_variable,     vesk_test::runner::no_capture_variable,
    vesk_test::runner::shuffle_variable,          vesk_test::runner::shuffle_seed_variable,
    vesk_test::runner::unit_time_variable,        vesk_test::runner::integration_time_variable,
    vesk_test::runner::doc_example_time_variable, vesk_test::runner::development_build_variable,
};

// A setting missing from the map is unset, while one mapped to an empty string is set to an empty
// value. The transparent comparator lets the lookup search by string_view without building a
// string.
struct fuzz_input {
    std::map<std::string, std::string, std::less<>> settings;
    std::vector<std::string> args;
};

// N separators give N + 1 fields, empty ones included: "a", NUL, NUL, "b" gives "a", "" and "b".
// Empty input gives one empty field.
std::vector<std::string> split_at_nul(std::string_view bytes) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // The bound is inclusive so that a separator at the very end still yields its empty last
    // field. After the final field, start is size + 1 and the loop ends.
    while (start <= bytes.size()) {
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        fields.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// With mask 0x05 and the fields "x", "y", "prog", "-q", bits 0 and 2 take "x" and "y" for the
// first and third names, and the arguments are "prog" and "-q". Input of no bytes gives no
// arguments at all, whereas a lone zero byte gives one empty argument.
fuzz_input decode(std::string_view bytes) {
    fuzz_input in;
    if (bytes.empty()) {
        return in;
    }
    const auto mask = static_cast<unsigned char>(bytes.front());
    std::vector<std::string> fields = split_at_nul(bytes.substr(1));
    std::size_t next = 0;
    for (std::size_t bit = 0; bit < setting_names.size(); ++bit) {
        // The shift binds tighter than the mask. When the fields run out, the remaining marked
        // settings stay unset.
        if ((mask >> bit & 1U) != 0 && next < fields.size()) {
            in.settings.emplace(setting_names[bit], std::move(fields[next++]));
        }
    }
    // The fields before next were moved into settings; next is at most the field count, so the
    // range is valid and may be empty.
    in.args.assign(std::make_move_iterator(fields.begin() + static_cast<std::ptrdiff_t>(next)),
                   std::make_move_iterator(fields.end()));
    return in;
}

// What two interpretations of the same input must agree on.
std::string summary(const vesk_test::runner::interpretation& outcome) {
    // The alternative's index comes first so that outcomes of different kinds with the same
    // message do not compare equal.
    std::string text = std::to_string(outcome.index()) + ":";
    if (const auto* error = std::get_if<vesk_test::runner::option_error>(&outcome)) {
        text += error->message;
    } else if (const auto* failure = std::get_if<vesk_test::runner::setting_failure>(&outcome)) {
        text += failure->message;
    } else if (const auto* help = std::get_if<vesk_test::runner::help_request>(&outcome)) {
        text += help->program_name;
    } else {
        // std::get throws for any other alternative, so a new kind of outcome needs its own branch
        // above.
        const auto& options = std::get<vesk_test::runner::run_options>(outcome);
        text += std::to_string(options.thread_count.value_or(0)) + "," +
                std::to_string(options.shuffle_seed.value_or(0)) + "," +
                std::to_string(options.filters.size()) + "," +
                std::to_string(options.skip_filters.size());
    }
    return text;
}

// Together the two checks give 0 <= warn <= critical, so critical needs no sign check of its own.
// Equal limits pass.
void check_pair(const vesk_test::runner::limit_pair& pair) {
    require(pair.warn <= pair.critical, "a time-limit pair warns after its critical limit");
    require(pair.warn.count() >= 0, "a time limit is negative");
}

void check_run_options(const vesk_test::runner::run_options& options,
                       const std::vector<std::string>& args) {
    require(!options.thread_count || *options.thread_count > 0, "a thread count of 0 was accepted");
    // The program name takes the first argument, so three arguments allow at most two filters. The
    // max covers an empty argument list, where the limit becomes 1 and only zero filters pass.
    require(options.filters.size() < std::max<std::size_t>(args.size(), 1),
            "more filters than arguments");
    if (options.time_limits) {
        check_pair(options.time_limits->unit);
        check_pair(options.time_limits->integration);
        check_pair(options.time_limits->doc_example);
    }
    require(options.run_cases || options.run_benchmarks, "neither cases nor benchmarks run");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_input in = decode(std::string_view(reinterpret_cast<const char*>(data), size));
    // The lookup holds a reference to the decoded input, which outlives both interpretations. It
    // returns copies of the values, so the second interpretation sees the same settings as the
    // first.
    const vesk_test::runner::setting_lookup lookup =
        [&in](std::string_view name) -> std::optional<std::string> {
        bool known = false;
        for (const std::string_view setting : setting_names) {
            known = known || setting == name;
        }
        // Checked before the search, so a read of an unknown name aborts even though the map could
        // never hold it.
        require(known, "the interpreter read a setting that is not one of the runner's");
        const auto found = in.settings.find(name);
        if (found == in.settings.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    const vesk_test::runner::interpretation first =
        vesk_test::runner::interpret_command_line(in.args, lookup);
    // Arguments and settings are the same as for the first call, so a different result means that
    // something besides the input decided it.
    const vesk_test::runner::interpretation second =
        vesk_test::runner::interpret_command_line(in.args, lookup);
    require(summary(first) == summary(second), "two interpretations of one input differ");
    if (const auto* error = std::get_if<vesk_test::runner::option_error>(&first)) {
        require(!error->message.empty(), "an option error without a message");
    } else if (const auto* failure = std::get_if<vesk_test::runner::setting_failure>(&first)) {
        require(!failure->message.empty(), "a setting failure without a message");
    } else if (const auto* help = std::get_if<vesk_test::runner::help_request>(&first)) {
        // With no arguments there is no program name to repeat, and "..." must stand in for it.
        require(in.args.empty() ? help->program_name == "..." : help->program_name == in.args[0],
                "the help request does not name the program");
    } else {
        check_run_options(std::get<vesk_test::runner::run_options>(first), in.args);
    }
    return 0;
}
