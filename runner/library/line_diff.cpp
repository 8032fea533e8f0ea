/*
 * Turns two texts into a marked listing of the lines that changed. line_diff splits both texts,
 * edit_script sets aside their common start and end, and shortest_script searches the middle for
 * the fewest removals and additions. The resulting steps are then walked in order, printing the
 * lines near a change and counting the others. Steps hold indices into the line vectors, and lines
 * are views into the input texts, so both must outlive the script.
 */
#include "runner/library/line_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vesk_test::runner {

namespace {

// Common lines kept on each side of a change.
constexpr std::size_t context_lines = 3;
// Beyond this many edits the search stops and the differing middle shows as
// removed and added whole: the search costs time and memory per edit.
constexpr std::ptrdiff_t most_edits_searched = 1000;

struct line {
    std::string_view text;
    // "\n", "\r\n", or "" for a last line without a line break.
    std::string_view end;

    // The line break counts, so `a` ending in \n and `a` ending in \r\n are different lines and
    // show as one removed and one added.
    bool operator==(const line& other) const { return text == other.text && end == other.end; }
};

// `a\r\nb` gives `a` with end \r\n and `b` with an empty end. An empty text gives no lines, and a
// final line break does not add an empty line after it. A \r elsewhere stays in the line's text.
std::vector<line> split_lines(std::string_view text) {
    std::vector<line> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
            lines.push_back({text, {}});
            break;
        }
        const bool crlf = newline > 0 && text[newline - 1] == '\r';
        lines.push_back({text.substr(0, crlf ? newline - 1 : newline),
                         text.substr(crlf ? newline - 1 : newline, crlf ? 2 : 1)});
        text.remove_prefix(newline + 1);
    }
    return lines;
}

enum class edit { keep, remove, add };

struct step {
    edit kind;
    // The line's index in the left text (keep, remove) or the right (add).
    std::size_t index;
};

// The shortest edit script from a[0..n) to b[0..m) (Myers), or nullopt-like
// empty result with `found` false when it takes more than most_edits_searched.
bool shortest_script(const std::vector<line>& a, std::size_t a_first, std::size_t n,
                     const std::vector<line>& b, std::size_t b_first, std::size_t m,
                     std::vector<step>& script) {
    // Point (x, y) means x lines of `a` and y lines of `b` are used up, and diagonal k is x - y.
    // For A B against B C, row 0 stops at (0, 0); one removal reaches (1, 0) and the common B
    // carries it to (2, 1); adding C reaches (2, 2) with d = 2. Walking back gives add C, keep B,
    // remove A, which is then reversed.
    const auto N = static_cast<std::ptrdiff_t>(n);
    const auto M = static_cast<std::ptrdiff_t>(m);
    // N + M edits are enough for any input, by removing all of `a` and adding all of `b`, so the
    // search can fail only when the cap is the smaller number.
    const std::ptrdiff_t most = std::min(N + M, most_edits_searched);
    // trace[d][k + d]: the furthest x on diagonal k after d edits.
    std::vector<std::vector<std::ptrdiff_t>> trace;
    const auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
        return a[a_first + static_cast<std::size_t>(x)] == b[b_first + static_cast<std::size_t>(y)];
    };
    for (std::ptrdiff_t d = 0; d <= most; ++d) {
        std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * d + 1));
        const auto at = [](const std::vector<std::ptrdiff_t>& row, std::ptrdiff_t k,
                           std::ptrdiff_t dd) { return row[static_cast<std::size_t>(k + dd)]; };
        // Each edit moves to a neighbouring diagonal, so after d edits k has the parity of d and
        // the step is 2. The slots between stay 0 and are not read.
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            std::ptrdiff_t x = 0;
            if (d > 0) {
                const auto& prev = trace.back();
                // Down adds a line of `b` and keeps x; the other move removes a line of `a` and
                // raises x by one. The outermost diagonals have one neighbour in the previous row,
                // so the tests on k must come first to keep `at` inside it.
                const bool down =
                    k == -d || (k != d && at(prev, k - 1, d - 1) < at(prev, k + 1, d - 1));
                x = down ? at(prev, k + 1, d - 1) : at(prev, k - 1, d - 1) + 1;
            }
            std::ptrdiff_t y = x - k;
            // Common lines cost no edit, so the path follows them as far as they go. The bounds
            // must be tested before `same`, as a move can step past the end of either text.
            while (x < N && y < M && same(x, y)) {
                ++x;
                ++y;
            }
            v[static_cast<std::size_t>(k + d)] = x;
            if (x >= N && y >= M) {
                trace.push_back(std::move(v));
                // Walk back from the end, collecting the steps in reverse.
                std::vector<step> reversed;
                std::ptrdiff_t cx = N;
                std::ptrdiff_t cy = M;
                for (std::ptrdiff_t e = d; e > 0; --e) {
                    const auto& prev = trace[static_cast<std::size_t>(e - 1)];
                    const std::ptrdiff_t ck = cx - cy;
                    // Must be the same choice as in the search above, so that the walk returns to
                    // the point this one was really reached from.
                    const bool down =
                        ck == -e || (ck != e && at(prev, ck - 1, e - 1) < at(prev, ck + 1, e - 1));
                    const std::ptrdiff_t pk = down ? ck + 1 : ck - 1;
                    const std::ptrdiff_t px = at(prev, pk, e - 1);
                    const std::ptrdiff_t py = px - pk;
                    // sx is where the path stood right after the edit; the lines from there to cx
                    // were common. They are collected before the edit because the walk runs
                    // backwards.
                    const std::ptrdiff_t sx = down ? px : px + 1;
                    while (cx > sx) {
                        --cx;
                        --cy;
                        reversed.push_back({edit::keep, a_first + static_cast<std::size_t>(cx)});
                    }
                    if (down) {
                        reversed.push_back({edit::add, b_first + static_cast<std::size_t>(py)});
                    } else {
                        reversed.push_back({edit::remove, a_first + static_cast<std::size_t>(px)});
                    }
                    cx = px;
                    cy = py;
                }
                while (cx > 0) {
                    --cx;
                    reversed.push_back({edit::keep, a_first + static_cast<std::size_t>(cx)});
                }
                script.insert(script.end(), reversed.rbegin(), reversed.rend());
                return true;
            }
        }
        trace.push_back(std::move(v));
    }
    // `script` has not been touched on this path, so the caller can append its own steps.
    return false;
}

std::vector<step> edit_script(const std::vector<line>& a, const std::vector<line>& b) {
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // Measured against what the prefix left, so no line is counted twice: for A against A A the
    // prefix is 1, the suffix 0, and one added line remains.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    std::vector<step> script;
    for (std::size_t i = 0; i < prefix; ++i) {
        script.push_back({edit::keep, i});
    }
    const std::size_t n = a.size() - prefix - suffix;
    const std::size_t m = b.size() - prefix - suffix;
    if (!shortest_script(a, prefix, n, b, prefix, m, script)) {
        for (std::size_t i = 0; i < n; ++i) {
            script.push_back({edit::remove, prefix + i});
        }
        for (std::size_t i = 0; i < m; ++i) {
            script.push_back({edit::add, prefix + i});
        }
    }
    for (std::size_t i = a.size() - suffix; i < a.size(); ++i) {
        script.push_back({edit::keep, i});
    }
    return script;
}

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : text) {
        // The unsigned type keeps the shift and the hex index from going negative where char is
        // signed. Byte 0x1B shows as `\x1b`, while bytes from 0x80 up pass unchanged, which keeps
        // UTF-8 text readable.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
}

void append_line(std::string& out, char mark, const line& shown) {
    out += mark;
    append_escaped(out, shown.text);
    if (shown.end == "\r\n") {
        out += "\\r";
    }
    out += '\n';
    if (shown.end.empty()) {
        out += "\\ no line break at the end\n";
    }
}

// "\r\n", "\n", "mixed", or "" for a text without line breaks.
std::string_view line_break_style(const std::vector<line>& lines) {
    bool crlf = false;
    bool lf = false;
    for (const line& l : lines) {
        crlf = crlf || l.end == "\r\n";
        lf = lf || l.end == "\n";
    }
    // The styles are spelled with backslashes because they are printed in the notes. A text whose
    // single line has no break sets neither flag and gives the empty style.
    return crlf && lf ? "mixed" : crlf ? "\\r\\n" : lf ? "\\n" : "";
}

std::string notes(std::string_view left, std::string_view right, const std::vector<line>& a,
                  const std::vector<line>& b) {
    std::string out;
    const bool left_ends = !left.empty() && left.back() == '\n';
    const bool right_ends = !right.empty() && right.back() == '\n';
    // An empty text has no last line to compare, so it gets no note.
    if (!left.empty() && !right.empty() && left_ends != right_ends) {
        out += left_ends ? "note: the left text ends with a line break, the right does not\n"
                         : "note: the right text ends with a line break, the left does not\n";
    }
    const std::string_view left_style = line_break_style(a);
    const std::string_view right_style = line_break_style(b);
    if (!left_style.empty() && !right_style.empty() && left_style != right_style) {
        out += "note: the line breaks differ: " + std::string(left_style) + " in the left text, " +
               std::string(right_style) + " in the right\n";
    }
    return out;
}

}  // namespace

std::string line_diff(std::string_view left, std::string_view right) {
    // Past this point the texts differ, so the script has at least one change and the result is
    // not empty, which check_golden needs before it drops the last character.
    if (left == right) {
        return {};
    }
    const std::vector<line> a = split_lines(left);
    const std::vector<line> b = split_lines(right);
    const std::vector<step> script = edit_script(a, b);

    // A common line shows when a change is within context_lines of it.
    std::vector<bool> shown(script.size(), false);
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i].kind == edit::keep) {
            continue;
        }
        // Counted in steps of the script: a change at step 10 shows steps 7 to 13, and `to` is 14
        // because the end is exclusive. Both ends are clamped to the script.
        const std::size_t from = i >= context_lines ? i - context_lines : 0;
        const std::size_t to = std::min(script.size(), i + context_lines + 1);
        std::fill(shown.begin() + static_cast<std::ptrdiff_t>(from),
                  shown.begin() + static_cast<std::ptrdiff_t>(to), true);
    }
    // A marker in place of a single line would save nothing: show the line.
    for (std::size_t i = 0; i < script.size(); ++i) {
        const bool alone =
            !shown[i] && (i == 0 || shown[i - 1]) && (i + 1 == script.size() || shown[i + 1]);
        if (alone) {
            shown[i] = true;
        }
    }
    std::string out;
    std::size_t hidden = 0;
    const auto flush_hidden = [&] {
        if (hidden > 0) {
            out += "@@ " + std::to_string(hidden) +
                   (hidden == 1 ? " unchanged line @@\n" : " unchanged lines @@\n");
            hidden = 0;
        }
    };
    for (std::size_t i = 0; i < script.size(); ++i) {
        const step& s = script[i];
        if (!shown[i]) {
            ++hidden;
            continue;
        }
        flush_hidden();
        switch (s.kind) {
            case edit::keep:
                append_line(out, ' ', a[s.index]);
                break;
            case edit::remove:
                append_line(out, '-', a[s.index]);
                break;
            case edit::add:
                append_line(out, '+', b[s.index]);
                break;
        }
    }
    // A run of hidden lines at the end has no shown line after it to trigger the marker.
    flush_hidden();
    return out + notes(left, right, a, b);
}

}  // namespace vesk_test::runner
