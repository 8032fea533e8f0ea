// vesk: schedules reminders. Only the `new-alarm` subcommand exists here:
//
//   vesk new-alarm ID WHEN [--message-file PATH] [--] [BODY...]
//
// The body comes from --message-file, else from the words after ID and WHEN,
// else from standard input. An accepted alarm is appended as one JSON line to
// $ZEM_HOME/alarms.jsonl and confirmed on standard error.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"
#include "platform/terminal/stdio.hpp"

namespace {

constexpr int usage_error = 2;

int reject(const std::string& reason) {
    (void)vesk_test::platform::write_stderr("NEW-ALARM-INVALID: " + reason + "\n");
    return usage_error;
}

// MSYS rewrites an argument that starts with "/" into a Windows path before
// we see it: "/zub-plan-phase 19" arrives as "C:/Program Files/Git/zub-plan-phase 19".
// A drive letter, a colon and a forward slash is that rewrite's signature.
bool looks_msys_mangled(const std::string& body) {
    return body.size() >= 3 && std::isalpha(static_cast<unsigned char>(body[0])) &&
           body[1] == ':' && body[2] == '/';
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string read_stdin() {
    std::string bytes;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        bytes.append(buffer, n);
    }
    return bytes;
}

std::string trim_line_ends(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

struct request {
    std::string id;
    std::string when;
    std::optional<std::string> message_file;
    std::vector<std::string> words;
};

int new_alarm(const std::vector<std::string>& args) {
    request req;
    std::vector<std::string> positional;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && arg == "--message-file") {
            if (i + 1 >= args.size()) {
                return reject("--message-file needs a path");
            }
            req.message_file = args[++i];
        } else if (!options_done && arg.size() > 1 && arg[0] == '-' && positional.size() < 2) {
            return reject("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) {
        return reject("usage: vesk new-alarm ID WHEN [--message-file PATH] [--] [BODY...]");
    }
    req.id = positional[0];
    req.when = positional[1];
    req.words.assign(positional.begin() + 2, positional.end());

    std::string body;
    if (req.message_file) {
        const auto bytes = vesk_test::platform::read_file(*req.message_file);
        if (!bytes) {
            return reject("cannot read message file " + *req.message_file + ": " +
                          bytes.err().message);
        }
        body = trim_line_ends(bytes.value());
    } else if (!req.words.empty()) {
        for (const std::string& word : req.words) {
            if (looks_msys_mangled(word)) {
                return reject(
                    "MSYS-mangled positional body \"" + word +
                    "\": the shell rewrote a leading \"/\" into a Windows path; pass the body on "
                    "standard input or with --message-file");
            }
            body += (body.empty() ? "" : " ") + word;
        }
    } else {
        body = trim_line_ends(read_stdin());
    }
    if (body.empty()) {
        return reject("empty body");
    }

    const auto zem_home = vesk_test::platform::env_var("ZEM_HOME");
    if (!zem_home || zem_home->empty()) {
        return reject("ZEM_HOME is not set");
    }
    const std::string store = vesk_test::platform::join_path(*zem_home, "alarms.jsonl");
    const std::string line = "{\"id\":" + json_string(req.id) + ",\"when\":" +
                             json_string(req.when) + ",\"body\":" + json_string(body) + "}\n";
    // One appending write: overlapping runs each add their line, and a failed
    // write leaves the alarms already stored as they were.
    if (const auto written = vesk_test::platform::append_file(store, line); !written) {
        (void)vesk_test::platform::write_stderr(
            "vesk: cannot store alarm: " + written.err().message + "\n");
        return 1;
    }
    (void)vesk_test::platform::write_stderr("NEW-ALARM-SCHEDULED id=" + req.id +
                                            " when=" + req.when +
                                            " bytes=" + std::to_string(body.size()) + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vesk_test::platform::init_process_streams();
    const auto args = vesk_test::platform::process_arguments(argc, argv);
    if (!args) {
        return reject("arguments are not valid text");
    }
    if (args->size() < 2 || (*args)[1] != "new-alarm") {
        return reject(args->size() < 2 ? "missing subcommand" : "unknown subcommand " + (*args)[1]);
    }
    return new_alarm(std::vector<std::string>(args->begin() + 2, args->end()));
}
