// Quoting arguments for a Windows command line.
#include <gtest/gtest.h>

#include "platform/windows_command_line.hpp"

namespace {

// The standard splitting rules a Windows child applies to the arguments after
// its program name: blanks and tabs separate outside quotes; 2n backslashes
// before a quote are n backslashes and the quote toggles quoting; 2n+1 are n
// backslashes and a literal quote; other backslashes are literal; "" inside
// quotes is a literal quote.
std::vector<std::string> split_arguments(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i == line.size()) {
            return args;
        }
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t run = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++run;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    arg.append(run / 2, '\\');
                    if (run % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(run, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
}

struct quoting_case {
    std::string arg;
    std::string quoted;
};

const std::vector<quoting_case> quoting_cases = {
    {"plain", "plain"},
    {"a b", R"("a b")"},
    {R"(a"b)", R"("a\"b")"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\"b)", R"("a\\\\\"b")"},
    {R"(a\\)", R"(a\\)"},
    {R"(\\server\share\)", R"(\\server\share\)"},
    {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
    {R"(C:\Program Files\\)", R"("C:\Program Files\\\\")"},
    {R"(a\b c)", R"("a\b c")"},
    {R"("")", R"("\"\"")"},
    {"", R"("")"},
    {"\t", "\"\t\""},
    {"line\nbreak", "\"line\nbreak\""},
    {"x\vy", "\"x\vy\""},
    {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
     "\"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    {"C:/Program Files/Git/zub-plan-phase 19", R"("C:/Program Files/Git/zub-plan-phase 19")"},
};

TEST(WindowsCommandLine, QuotesEachArgumentByTheTable) {
    for (const auto& c : quoting_cases) {
        EXPECT_EQ(platform::quote_windows_argument(c.arg), c.quoted) << c.arg;
    }
}

TEST(WindowsCommandLine, EveryArgumentSplitsBackUnchanged) {
    std::vector<std::string> args;
    for (const auto& c : quoting_cases) {
        args.push_back(c.arg);
    }
    const auto line = platform::windows_command_line(R"(C:\Program Files\vesk\vesk.exe)", args);
    ASSERT_TRUE(line.ok());
    const std::string prefix = R"("C:\Program Files\vesk\vesk.exe" )";
    ASSERT_EQ(line.value().substr(0, prefix.size()), prefix);
    EXPECT_EQ(split_arguments(line.value().substr(prefix.size())), args);
}

TEST(WindowsCommandLine, ProgramAloneIsQuoted) {
    const auto line = platform::windows_command_line("vesk.exe", {});
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.value(), R"("vesk.exe")");
}

TEST(WindowsCommandLine, RefusesWhatNoCommandLineCanCarry) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
        {R"(C:\odd"name.exe)", {}},
        {"vesk.exe", {std::string("a\0b", 3)}},
        {std::string("ve\0sk.exe", 9), {}},
    };
    for (const auto& [program, args] : refused) {
        const auto line = platform::windows_command_line(program, args);
        ASSERT_FALSE(line.ok()) << program;
        EXPECT_EQ(line.err().kind, platform::error_kind::invalid_input);
    }
}

}  // namespace
