// Quoting arguments for a Windows command line.
#include <gtest/gtest.h>

#include "platform/process/windows_command_line.hpp"

namespace {

// The standard splitting rules a Windows child applies to the arguments after
// its program name: blanks and tabs separate outside quotes; 2n backslashes
// before a quote are n backslashes and the quote toggles quoting; 2n+1 are n
// backslashes and a literal quote; other backslashes are literal; "" inside
// quotes is a literal quote.
std::vector<std::string> split_arguments(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    // Each pass skips blanks and reads one argument; the function returns when nothing but blanks
    // is left.
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i == line.size()) {
            return args;
        }
        // An argument begins at any character that is not a blank, so a bare pair of quotes yields
        // an empty argument.
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t run = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++run;
                    ++i;
                }
                // Backslashes count as escapes only when a quote follows the run. Three of them
                // and a quote give one backslash and a literal quote. Two and a quote give one
                // backslash, and the index stays on the quote, so the next turn of the loop
                // toggles quoting.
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
                // Inside quotes a doubled quote adds one literal quote and leaves quoting on:
                // "a""b" reads as a"b.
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
        EXPECT_EQ(vesk_test::platform::quote_windows_argument(c.arg), c.quoted) << c.arg;
    }
}

// Puts the whole table on one line, so an argument quoted wrongly would also spoil its neighbours.
TEST(WindowsCommandLine, EveryArgumentSplitsBackUnchanged) {
    std::vector<std::string> args;
    for (const auto& c : quoting_cases) {
        args.push_back(c.arg);
    }
    const auto line =
        vesk_test::platform::windows_command_line(R"(C:\Program Files\vesk\vesk.exe)", args);
    ASSERT_TRUE(line.ok());
    // The program name is cut off before splitting because split_arguments knows only the rules
    // for the arguments after it.
    const std::string prefix = R"("C:\Program Files\vesk\vesk.exe" )";
    ASSERT_EQ(line.value().substr(0, prefix.size()), prefix);
    EXPECT_EQ(split_arguments(line.value().substr(prefix.size())), args);
}

TEST(WindowsCommandLine, ProgramAloneIsQuoted) {
    const auto line = vesk_test::platform::windows_command_line("vesk.exe", {});
    ASSERT_TRUE(line.ok());
    // The program is quoted even without a blank in it, and no space trails when there are no
    // arguments.
    EXPECT_EQ(line.value(), R"("vesk.exe")");
}

TEST(WindowsCommandLine, RefusesWhatNoCommandLineCanCarry) {
    // A quote in the program name is refused, as is a NUL anywhere. Strings with a NUL are built
    // with an explicit length, since a plain literal would end at it.
    const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
        {R"(C:\odd"name.exe)", {}},
        {"vesk.exe", {std::string("a\0b", 3)}},
        {std::string("ve\0sk.exe", 9), {}},
    };
    for (const auto& [program, args] : refused) {
        const auto line = vesk_test::platform::windows_command_line(program, args);
        ASSERT_FALSE(line.ok()) << program;
        EXPECT_EQ(line.err().kind, vesk_test::platform::error_kind::invalid_input);
    }
}

// A batch file's arguments as the program it hands "%*" to sees them: the
// text cmd.exe runs after /c without the quotes it drops, with every
// "%cd:~,%" expanded to nothing, split by the standard rules.
std::vector<std::string> arguments_through_cmd(const std::string& line) {
    const std::string head = "cmd.exe /d /e:on /v:off /c \"";
    EXPECT_EQ(line.substr(0, head.size()), head);
    EXPECT_EQ(line.back(), '"');
    // Drops the head, which ends in the opening quote, and the closing quote at the end of the
    // line.
    std::string run = line.substr(head.size(), line.size() - head.size() - 1);
    // The expansion is 7 characters long. In 50%%cd:~,% it is found at the second percent sign,
    // and erasing it leaves 50%.
    for (std::size_t at; (at = run.find("%cd:~,%")) != std::string::npos;) {
        run.erase(at, 7);
    }
    return split_arguments(run);
}

// Whether any character of `special` stands outside double quotes, where
// cmd.exe would act on it.
bool metacharacter_outside_quotes(const std::string& text, std::string_view special) {
    // Each double quote toggles, even after a backslash, because cmd.exe does not take a backslash
    // as an escape. This differs from split_arguments on purpose: the same text has to hold under
    // both readings.
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && special.find(c) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Characters that cmd.exe acts on, percent signs in several positions, trailing backslashes,
// blanks and the empty string. None holds a double quote, line break or NUL, as batch_command_line
// refuses those.
const std::vector<std::string> hostile_batch_arguments = {
    "a&b",
    "& echo injected",
    "a|b",
    "<in",
    "out>",
    "2>&1",
    "^",
    "a^^b",
    "%PATH%",
    "%",
    "100%",
    "%%",
    "!PATH!",
    "(x)",
    "a,b;c=d",
    R"(trailing\)",
    R"(two\\)",
    R"(\)",
    "",
    " ",
    "a b\tc",
    R"(C:\Temp & more\.tmpAbc123\message)",
    "gr\xC3\xBC\xC3\x9F",
    "plain-arg_1.txt",
};

TEST(WindowsCommandLine, BatchArgumentsReachTheBatchFilesProgramUnchanged) {
    // The script path carries an ampersand and a percent sign too, so it needs the same treatment
    // as the arguments and must come back as the first item.
    const std::string script = R"(C:\tools & co\100%\vesk.cmd)";
    const auto line = vesk_test::platform::batch_command_line(script, hostile_batch_arguments);
    ASSERT_TRUE(line.ok());
    std::vector<std::string> expected = {script};
    expected.insert(expected.end(), hostile_batch_arguments.begin(), hostile_batch_arguments.end());
    EXPECT_EQ(arguments_through_cmd(line.value()), expected) << line.value();
}

TEST(WindowsCommandLine, BatchMetacharactersStayInsideQuotesAndNoVariableForms) {
    for (const std::string& arg : hostile_batch_arguments) {
        const auto line = vesk_test::platform::batch_command_line(R"(C:\t\v.bat)", {arg});
        ASSERT_TRUE(line.ok()) << arg;
        const std::string& text = line.value();
        // The argument as it stands between the script and the quote cmd.exe drops.
        const std::string head = R"(cmd.exe /d /e:on /v:off /c ""C:\t\v.bat" )";
        // The head includes the blank after the script, so what remains is the one argument alone.
        // A mismatch ends the test before the text is cut by that length.
        ASSERT_EQ(text.substr(0, head.size()), head);
        const std::string inner = text.substr(head.size(), text.size() - head.size() - 1);
        // Blank and tab are in the list because they would split the argument. The percent sign is
        // not, since quotes do not stop its expansion; it is checked separately below.
        EXPECT_FALSE(metacharacter_outside_quotes(inner, "&|<>^()!,;= \t")) << text;
        // Every % is the start of an expansion of nothing, or the % that precedes one.
        std::string rest = inner;
        // Removes a literal percent sign together with the 7-character expansion behind it, 8 in
        // all. 50%%cd:~,% becomes 50, and a percent sign still left would be one written without
        // its expansion.
        for (std::size_t at; (at = rest.find("%%cd:~,%")) != std::string::npos;) {
            rest.erase(at, 8);
        }
        EXPECT_EQ(rest.find('%'), std::string::npos) << text;
    }
}

TEST(WindowsCommandLine, BatchLineHasItsExactForm) {
    const auto line =
        vesk_test::platform::batch_command_line(R"(C:\t\v.bat)", {"new-alarm", "a b", "50%", ""});
    ASSERT_TRUE(line.ok());
    // Of the three quotes at the end, two are the empty argument and the last closes the text
    // after /c.
    EXPECT_EQ(line.value(),
              R"(cmd.exe /d /e:on /v:off /c ""C:\t\v.bat" new-alarm "a b" "50%%cd:~,%" """)");
}

TEST(WindowsCommandLine, BatchRefusesWhatCannotReachItSafely) {
    for (const std::string& arg :
         {std::string(R"(say "hi")"), std::string("a\"b"), std::string("line\nbreak"),
          std::string("cr\rhere"), std::string("a\0b", 3)}) {
        // The refused argument comes second, after a good one, so checking only the first would
        // not pass.
        const auto line = vesk_test::platform::batch_command_line(R"(C:\t\v.bat)", {"ok", arg});
        ASSERT_FALSE(line.ok()) << arg;
        EXPECT_EQ(line.err().kind, vesk_test::platform::error_kind::invalid_input);
        // The message has to name the batch file, since a quote is accepted in an argument for an
        // ordinary program.
        EXPECT_NE(line.err().message.find("batch file"), std::string::npos) << line.err().message;
    }
    EXPECT_FALSE(vesk_test::platform::batch_command_line(R"(C:\odd"name.bat)", {}).ok());
}

TEST(WindowsCommandLine, BatchFilesAreKnownByTheirSuffixInAnyCase) {
    for (const char* program : {"C:\\t\\v.bat", "C:\\t\\v.CMD", "v.Bat", "x.cmd"}) {
        EXPECT_TRUE(vesk_test::platform::is_batch_file(program)) << program;
    }
    // The last suffix decides, so v.bat.exe is no batch file, and neither is a bare "bat" or "cmd"
    // without its dot.
    for (const char* program : {"C:\\t\\v.exe", "C:\\t\\bat", "v.bat.exe", "cmd", ".ba", ""}) {
        EXPECT_FALSE(vesk_test::platform::is_batch_file(program)) << program;
    }
}

TEST(WindowsCommandLine, TheNameOfTheFileOpenedIsReadAsWindowsReadsAPath) {
    // Trailing dots and blanks fall away, "." and ".." are resolved, and a stream suffix or drive
    // prefix is cut. So C:\t\v.cmd\..\x.exe names x.exe, v.bat::$DATA names v.bat, and a path with
    // nothing left gives an empty name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\t\\v.cmd", "v.cmd"},
        {"C:\\t\\v.cmd.", "v.cmd"},
        {"C:\\t\\v.cmd . .", "v.cmd"},
        {"v.bat   ", "v.bat"},
        {"C:/t/v.Cmd...", "v.Cmd"},
        {"C:\\t\\v.bat\\.", "v.bat"},
        {"C:\\t\\x\\..\\v.cmd", "v.cmd"},
        {"C:\\t\\v.cmd\\..\\x.exe", "x.exe"},
        {"\\\\?\\C:\\t\\v.cmd.", "v.cmd"},
        {"v.bat::$DATA", "v.bat"},
        {"C:v.cmd", "v.cmd"},
        {"C:", ""},
        {". . .", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(vesk_test::platform::detail::opened_file_name(path), name) << path;
    }
}

TEST(WindowsCommandLine, CmdGetsTheBatchFileByTheNameWindowsOpens) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(C:\t\v.cmd.)", R"(C:\t\v.cmd)"},
        {R"(C:\t\v.CMD . .)", R"(C:\t\v.CMD)"},
        {R"(C:\t\v.bat)", R"(C:\t\v.bat)"},
        // Where the dots are the name, or part of it, they stay.
        {R"(\\?\C:\t\v.cmd.)", R"(\\?\C:\t\v.cmd.)"},
        {R"(C:\t\v.bat\.)", R"(C:\t\v.bat\.)"},
    };
    for (const auto& [script, given] : cases) {
        const auto line = vesk_test::platform::batch_command_line(script, {"x"});
        ASSERT_TRUE(line.ok()) << script;
        // Two quotes follow /c: the outer one that cmd.exe drops and the script's own. The
        // argument x needs none.
        EXPECT_EQ(line.value(), "cmd.exe /d /e:on /v:off /c \"\"" + given + "\" x\"") << script;
    }
}

TEST(WindowsCommandLine, BatchFilesAreKnownByTheNameWindowsOpens) {
    // The suffix is judged on the opened name, so trailing dots, blanks or a stream name do not
    // hide it, and .cmd alone is enough.
    for (const char* program : {"C:\\t\\v.cmd.", "C:\\t\\v.cmd ", "v.BAT. .", "C:/t/v.Cmd...",
                                "v.bat   ", "\\\\?\\C:\\t\\v.cmd.", "C:\\t\\v.bat\\.",
                                "C:\\t\\x\\..\\v.cmd", "v.cmd:stream", ".cmd"}) {
        EXPECT_TRUE(vesk_test::platform::is_batch_file(program)) << program;
    }
    // A suffix on a directory, as in C:\t.cmd\v, does not count, nor does one on a component that
    // ".." removes. "cmd." loses its dot and is left without a suffix.
    for (const char* program :
         {"C:\\t\\v.cmd.exe", "C:\\t\\v.cmdx", "C:\\t.cmd\\v", "C:\\t.cmd.\\v.exe",
          "C:\\t\\v.cmd\\..\\x.exe", "v.exe.", ". . .", "cmd."}) {
        EXPECT_FALSE(vesk_test::platform::is_batch_file(program)) << program;
    }
}

}  // namespace
