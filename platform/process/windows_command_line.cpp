#include "platform/process/windows_command_line.hpp"

#include <algorithm>

namespace vesk_test::platform {

namespace {

bool needs_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

error invalid(std::string message) {
    return error{error_kind::invalid_input, std::nullopt, std::move(message), std::nullopt};
}

bool is_plain_batch_character(char c) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || std::string_view("#$*+-./:?@\\_").find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Text for cmd.exe in which every % is followed by an expansion of nothing
// (a zero-length piece of the always defined %cd%), so that no %NAME% can
// form: "%PATH%" becomes "%%cd:~,%PATH%%cd:~,%", which cmd.exe turns back into
// "%PATH%".
std::string without_expansions(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%') {
            out += "%cd:~,%";
        }
    }
    return out;
}

result<std::string> batch_argument(std::string_view arg) {
    if (arg.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string_view::npos) {
        return invalid(
            "argument cannot be passed to a batch file safely (it holds a double quote, "
            "a line break or a NUL): " +
            std::string(arg));
    }
    // A trailing backslash would escape a closing quote in the program the
    // batch file hands the argument to, even where we add none ("%~1").
    const bool plain = !arg.empty() && arg.back() != '\\' &&
                       std::all_of(arg.begin(), arg.end(), is_plain_batch_character);
    if (plain) {
        return without_expansions(arg);
    }
    const std::size_t trailing = arg.size() - arg.find_last_not_of('\\') - 1;
    std::string quoted = "\"" + without_expansions(arg);
    // No quote inside: only the backslashes before the closing quote need partners.
    quoted.append(trailing, '\\');
    quoted += '"';
    return quoted;
}

// The script's path without the trailing dots and blanks that Windows drops
// when it opens the file: cmd.exe picks what to do with a file by the end of
// its name, which must then be the ".bat" or ".cmd" that Windows saw. A path
// in the "\\?\" form, where they are part of the name, stays as it is.
std::string_view as_batch_name(std::string_view script) {
    if (script.substr(0, 4) == "\\\\?\\") {
        return script;
    }
    std::string_view trimmed = script;
    while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) {
        trimmed.remove_suffix(1);
    }
    const bool name_left = !trimmed.empty() && trimmed.back() != '\\' && trimmed.back() != '/' &&
                           trimmed.back() != ':';
    return name_left ? trimmed : script;
}

}  // namespace

std::string quote_windows_argument(std::string_view arg) {
    if (!needs_quotes(arg)) {
        return std::string(arg);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each one
        // needs a partner, and the quote itself one more.
        if (c == '"') {
            out.append(2 * backslashes + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // The closing quote follows any trailing backslashes: double them too.
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

result<std::string> windows_command_line(std::string_view program,
                                         const std::vector<std::string>& args) {
    if (program.find('"') != std::string_view::npos) {
        return invalid("program path contains a double quote");
    }
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& arg : args) {
        line += ' ';
        line += quote_windows_argument(arg);
    }
    if (line.find('\0') != std::string::npos) {
        return invalid("command line contains a NUL character");
    }
    return line;
}

bool is_batch_file(std::string_view program) {
    const std::string_view name = detail::opened_file_name(program);
    if (name.size() < 4) {
        return false;
    }
    // ASCII folding is all it takes: no other character folds to these letters.
    std::string suffix(name.substr(name.size() - 4));
    for (char& c : suffix) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return suffix == ".bat" || suffix == ".cmd";
}

namespace detail {

std::string_view opened_file_name(std::string_view path) {
    // A drive prefix ("C:") is no part of a name.
    if (path.size() >= 2 && path[1] == ':') {
        path.remove_prefix(2);
    }
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find_first_of("\\/"), path.size());
        std::string_view part = path.substr(0, end);
        path.remove_prefix(std::min(end + 1, path.size()));
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        // "name:stream" and "name::$DATA" open a stream of the file `name`.
        part = part.substr(0, part.find(':'));
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) {
            part.remove_suffix(1);
        }
        // "." and the like name the directory they are in.
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts.empty() ? std::string_view() : parts.back();
}

}  // namespace detail

result<std::string> batch_command_line(std::string_view script,
                                       const std::vector<std::string>& args) {
    if (script.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string_view::npos) {
        return invalid("batch file path cannot be passed to cmd.exe safely: " +
                       std::string(script));
    }
    // /d: no AutoRun commands; /e:on: the %cd:~,% expansion; /v:off: no !NAME!
    // expansion. cmd.exe drops the first and the last quote after /c.
    std::string line =
        "cmd.exe /d /e:on /v:off /c \"\"" + without_expansions(as_batch_name(script)) + '"';
    for (const std::string& arg : args) {
        result<std::string> quoted = batch_argument(arg);
        if (!quoted) {
            return quoted.err();
        }
        line += ' ';
        line += quoted.value();
    }
    line += '"';
    return line;
}

}  // namespace vesk_test::platform
