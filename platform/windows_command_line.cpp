#include "platform/windows_command_line.hpp"

namespace platform {

namespace {

bool needs_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

error invalid(std::string message) {
    return error{error_kind::invalid_input, std::nullopt, std::move(message), std::nullopt};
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

}  // namespace platform
