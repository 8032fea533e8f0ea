/*
 * Builds the help listing as one string: a usage line, one row per listed option, then a fixed
 * body of explanations. Each row is laid out in two columns, with the names on the left and the
 * description, broken into short lines, on the right. Descriptions keep the line breaks of their
 * source but lose its indentation, so the table's texts can be written freely.
 */
#include "runner/options/help.hpp"

#include "runner/options/options.hpp"

namespace vesk_test::runner {

namespace {

constexpr std::string_view white_space = " \t\n\r\f\v";

// Everything after the option rows: the explanations and the ways a case
// can be declared.
constexpr std::string_view help_body =
    "\n\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `plain_body`  - An ordinary test: its body function takes no\n"
    "                    arguments.\n"
    "    `bench_body`  - A benchmark: its body function takes one argument,\n"
    "                    the benchmark timer (`runner::bencher&`).\n"
    "    `should_fail` - The test passes only if its body fails. The\n"
    "                    `containing` form also names a text that the\n"
    "                    failure message must contain.\n"
    "    `ignore`      - When set, the test is skipped in normal runs; run it\n"
    "                    with --ignored or --include-ignored.\n";

// The early return covers text that is empty or all white space, where `first` is npos and
// `substr` would throw.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(white_space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

// Appends the words of one source line, filled greedily into lines.
void fill_source_line(std::string_view line, std::size_t width, std::vector<std::string>& out) {
    std::string current;
    std::size_t at = 0;
    // With width 10, "aaaa bbbbb cc" gives "aaaa bbbbb" (4 + 1 + 5 = 10 still fits) and then "cc".
    while ((at = line.find_first_not_of(white_space, at)) != std::string_view::npos) {
        // The search finds nothing after the last word, so the end is clamped to the line's size.
        const auto end = std::min(line.find_first_of(white_space, at), line.size());
        const std::string_view word = line.substr(at, end - at);
        at = end;
        // A line's first word is taken whatever its length, so a word longer than `width` stands
        // alone and unbroken, beyond the limit.
        if (current.empty()) {
            current = word;
        } else if (current.size() + 1 + word.size() <= width) {
            current += ' ';
            current += word;
        } else {
            // The move leaves `current` with unspecified contents; the assignment right after
            // makes it usable again.
            out.push_back(std::move(current));
            current = word;
        }
    }
    if (!current.empty()) {
        out.push_back(std::move(current));
    }
}

}  // namespace

std::vector<std::string> reflow_description(std::string_view description, std::size_t width) {
    std::vector<std::string> lines;
    std::string_view rest = trim(description);
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        fill_source_line(line, width, lines);
        // Steps over the line break as well. The last line may have none, and then `end + 1` lies
        // past the end, which `remove_prefix` does not allow.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return lines;
}

// Long names start at column 8 with or without a short letter: four blanks, then either "-h, " or
// four more blanks.
std::string help_row(const option_spec& entry_def) {
    std::string row = "    ";
    if (entry_def.short_letter != '\0') {
        row += '-';
        row += entry_def.short_letter;
        row += entry_def.long_name.empty() ? " " : ", ";
    } else {
        // Some options have short letters, so their column is always kept.
        row += "    ";
    }
    if (!entry_def.long_name.empty()) {
        row += "--";
        row += entry_def.long_name;
        row += ' ';
    }
    if (entry_def.takes_value()) {
        row += entry_def.hint;
    }
    const std::string indent(help_description_column, ' ');
    // The comparison is strict so that at least one blank precedes the description. "-Z
    // unstable-options" takes 23 characters and is padded to 24; "--include-ignored " takes 26, so
    // its description starts on the next line.
    if (row.size() < help_description_column) {
        row.resize(help_description_column, ' ');
    } else {
        row += '\n';
        row += indent;
    }
    const auto lines = reflow_description(entry_def.description);
    // Later lines get the indent here, while the first continues at the column already reached.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            row += '\n';
            row += indent;
        }
        row += lines[i];
    }
    return row;
}

std::string help_text(std::string_view program_name) {
    std::string text = "Usage: ";
    text += program_name;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    const auto table = option_table();
    for (std::size_t id = 0; id < listed_option_count; ++id) {
        // Rows carry no final line break, so breaks go between them and one more follows the loop.
        if (id > 0) {
            text += '\n';
        }
        text += help_row(table[id]);
    }
    text += '\n';
    text += help_body;
    return text;
}

}  // namespace vesk_test::runner
