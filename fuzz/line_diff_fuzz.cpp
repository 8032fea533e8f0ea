// Feeds two texts (the input split at its first NUL) to the line diff and
// replays the diff against both: every `-` and context line must be the next
// line of the left text, every `+` and context line the next of the right,
// an elided run must be common to both, and both texts must be used up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "runner/library/line_diff.hpp"

namespace {

using fuzz::require;

// The form leaves out the line break. has_break can be false only for the last line of a text.
struct shown_line {
    std::string form;
    bool has_break;
};

// The lines as the diff shows them, escaped by the rule the diff documents.
std::vector<shown_line> shown_lines(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::vector<shown_line> lines;
    // A break ends a line and does not open another: "a\n" is one line, and an empty text has
    // none.
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view raw = text.substr(0, newline);
        shown_line l{{}, newline != std::string_view::npos};
        for (const char c : raw) {
            // Through a signed char, bytes from 0x80 up would be negative and pass for control
            // characters. As unsigned values they reach the last branch and are copied unchanged.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\t') {
                l.form += "\\t";
            } else if (c == '\r') {
                l.form += "\\r";
            } else if (byte < 0x20 || byte == 0x7F) {
                // Two lower-case hex digits, high half first: byte 0x1B becomes \x1b.
                l.form += "\\x";
                l.form += hex[byte >> 4];
                l.form += hex[byte & 0xF];
            } else {
                l.form += c;
            }
        }
        lines.push_back(l);
        // Without the npos case, newline + 1 would wrap to 0 and the loop would never end.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    return lines;
}

// The returned views point into the diff, which must outlive them. Unlike a text, the diff must
// end its last line with a break too.
std::vector<std::string_view> output_lines(std::string_view diff) {
    std::vector<std::string_view> lines;
    while (!diff.empty()) {
        const std::size_t newline = diff.find('\n');
        require(newline != std::string_view::npos, "a diff line without its line break");
        lines.push_back(diff.substr(0, newline));
        diff.remove_prefix(newline + 1);
    }
    return lines;
}

// i and j count the lines used up on the left and right. For "a\nb\n" against "a\nc\n", the lines
// " a", "-b" and "+c" move them to (1, 1), (2, 1) and (2, 2).
void replay(std::string_view left, std::string_view right, std::string_view diff) {
    const std::vector<shown_line> a = shown_lines(left);
    const std::vector<shown_line> b = shown_lines(right);
    const std::vector<std::string_view> out = output_lines(diff);
    std::size_t i = 0;
    std::size_t j = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::string_view line = out[k];
        if (line.rfind("note: ", 0) == 0) {
            continue;
        }
        // The marker follows the line it describes, so the replay looks one line ahead.
        const bool unterminated = k + 1 < out.size() && out[k + 1] == "\\ no line break at the end";
        if (line.rfind("@@ ", 0) == 0) {
            // stoul stops at the first character after the number, so any text behind the count is
            // ignored.
            const std::size_t count = std::stoul(std::string(line.substr(3)));
            // An elided run shows no text to compare with, so the two sides are compared with each
            // other while both advance.
            for (std::size_t n = 0; n < count; ++n, ++i, ++j) {
                require(i < a.size() && j < b.size(), "an elided run goes past a text");
                require(a[i].form == b[j].form && a[i].has_break == b[j].has_break,
                        "an elided line differs");
            }
            continue;
        }
        // Must come before substr(1) and line[0], which need at least one character.
        require(!line.empty(), "an empty diff line");
        const std::string_view form = line.substr(1);
        const auto take = [&](const std::vector<shown_line>& side, std::size_t& at) {
            require(at < side.size(), "a diff line past the end of a text");
            require(side[at].form == form, "a diff line is not the text's next line");
            // A line with a break must have no marker after it, and a line without one must have
            // it. A context line has to meet this on both sides.
            require(side[at].has_break != unterminated, "a line's break is shown wrong");
            ++at;
        };
        if (line[0] == ' ') {
            take(a, i);
            take(b, j);
        } else if (line[0] == '-') {
            take(a, i);
        } else if (line[0] == '+') {
            take(b, j);
        } else {
            // The marker was already taken into account with the line before it, so it uses up
            // nothing here.
            require(line == "\\ no line break at the end", "an unknown diff line");
        }
    }
    // Equal texts have an empty diff, which leaves both counters at 0 however many lines there
    // are.
    if (left != right) {
        require(i == a.size() && j == b.size(), "the diff leaves lines of a text out");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Without a NUL the whole input is the left text and the right is empty. Any later NUL stays
    // in the right text.
    const std::size_t split = bytes.find('\0');
    const std::string_view left = bytes.substr(0, split);
    const std::string_view right =
        split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
    const std::string diff = vesk_test::runner::line_diff(left, right);
    require((left == right) == diff.empty(), "a diff for equal texts, or none for different ones");
    replay(left, right, diff);
    return 0;
}
