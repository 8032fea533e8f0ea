// Reading compiled terminal descriptions and finding them on disk.
#include <gtest/gtest.h>

#include "platform/system/env.hpp"

#include <map>

#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/terminal/terminfo.hpp"
#include "tests/unit/terminfo_builder.hpp"

namespace {

namespace cap = vesk_test::platform::terminfo_cap;

// Builds compiled terminal descriptions in memory with the test_terminfo builder, damages some of
// them byte by byte, and checks what parse_terminfo makes of them. colour_spec supplies a
// description with colour capabilities, and expect_colour_capabilities states what must be read
// back, so several layouts share one set of expectations. The later tests turn from parsing to
// finding: env_of stands in for the process environment, and the FindTerminfo fixture writes built
// descriptions below a temporary directory. There each file carries its own marker string, which
// tells the test which file the search chose.
test_terminfo::entry_def colour_spec(bool wide) {
    test_terminfo::entry_def s;
    s.wide_numbers = wide;
    s.flags = {1, 0, 1};
    // The wide value 0x1000000 does not fit in 16 bits and its low two bytes are zero, so a reader
    // that took two bytes for each number could not return it.
    s.number(0, 80).number(cap::colors, wide ? 0x1000000 : 256);
    s.string(0, "cbt").string(cap::exit_attribute_mode, "\x1b[m");
    s.string(cap::set_a_foreground, "\x1b[3%p1%dm").string(cap::set_a_background, "\x1b[4%p1%dm");
    return s;
}

// Besides the capabilities that colour_spec sets, this asks for indexes it leaves out: flag 1 is
// stored as 0, flag 3 lies past the three stored flags, and number 1 and string 1 are never set. A
// missing flag reads as false, while a missing number or string reads as nullopt.
void expect_colour_capabilities(const vesk_test::platform::terminfo_description& d, bool wide) {
    // colour_spec sets no names, so this text is the builder's default for an entry.
    EXPECT_EQ(d.names(), "fixture|terminal built by a test");
    EXPECT_TRUE(d.flag(0));
    EXPECT_FALSE(d.flag(1));
    EXPECT_TRUE(d.flag(2));
    EXPECT_FALSE(d.flag(3));
    EXPECT_EQ(d.number(0), 80);
    EXPECT_EQ(d.number(1), std::nullopt);
    EXPECT_EQ(d.number(cap::colors), wide ? 0x1000000 : 256);
    EXPECT_EQ(d.number(cap::colors + 1), std::nullopt);
    EXPECT_EQ(d.string(0), "cbt");
    EXPECT_EQ(d.string(1), std::nullopt);
    EXPECT_EQ(d.string(cap::exit_attribute_mode), "\x1b[m");
    EXPECT_EQ(d.string(cap::set_a_foreground), "\x1b[3%p1%dm");
    EXPECT_EQ(d.string(cap::set_a_background), "\x1b[4%p1%dm");
    EXPECT_EQ(d.string(cap::set_a_background + 1), std::nullopt);
}

TEST(ParseTerminfo, ReadsBothNumberWidthsWithAndWithoutExtendedSection) {
    for (const bool wide : {false, true}) {
        for (const bool extended : {false, true}) {
            auto s = colour_spec(wide);
            // The extended section follows the standard one, and its presence must not change any
            // standard capability; that is why all four combinations meet the same expectations.
            s.extended = extended;
            const auto d = vesk_test::platform::parse_terminfo(test_terminfo::build(s));
            ASSERT_TRUE(d) << wide << extended;
            expect_colour_capabilities(*d, wide);
        }
    }
}

TEST(ParseTerminfo, PadsToEvenOffsetOnlyWhenNeeded) {
    // names "ab" + NUL (3 bytes) + one flag: even, no pad; two flags: odd, pad.
    for (const std::size_t flag_count : {1u, 2u}) {
        // The 12-byte header is even, so only names plus flags decide the padding: 3 + 1 = 4 bytes
        // need none, 3 + 2 = 5 need one. A wrong choice would shift the numbers and all that
        // follows them by one byte.
        test_terminfo::entry_def s;
        s.names = "ab";
        s.flags.assign(flag_count, 1);
        // The two bytes of 0x1234 differ, so a read that starts one byte off gives another value
        // and the check fails.
        s.number(0, 0x1234).string(0, "x");
        const auto d = vesk_test::platform::parse_terminfo(test_terminfo::build(s));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->number(0), 0x1234);
        EXPECT_EQ(d->string(0), "x");
    }
}

TEST(ParseTerminfo, NegativeNumbersAndOffsetsAreAbsent) {
    for (const bool wide : {false, true}) {
        test_terminfo::entry_def s;
        s.wide_numbers = wide;
        // -1 and -2 are the format's marks for absent and cancelled, and -300 stands for the other
        // negative values. The 5 behind them shows that a negative number still takes up its slot.
        s.numbers = {-1, -2, -300, 5};
        const auto d = vesk_test::platform::parse_terminfo(test_terminfo::build(s));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->number(0), std::nullopt);
        EXPECT_EQ(d->number(1), std::nullopt);
        EXPECT_EQ(d->number(2), std::nullopt);
        EXPECT_EQ(d->number(3), 5);
    }
}

// Offsets and the table size patched after building: strings "ab", "cd", "ef"
// in a 9-byte table that starts right after the three offsets.
TEST(ParseTerminfo, StringsOutsideTheTableAreAbsent) {
    // The table holds "ab", "cd" and "ef" with their NULs at offsets 0, 3 and 6, so 8 is its last
    // valid offset.
    test_terminfo::entry_def s;
    s.names = "t";
    s.string(0, "ab").string(1, "cd").string(2, "ef");
    const std::string good = test_terminfo::build(s);
    // 14 is even, so no padding byte comes before the offsets. They stand at bytes 14, 16 and 18,
    // and offsets_at + 2 is the one for "cd".
    const std::size_t offsets_at = 12 + 2;  // header, then "t" and its NUL
    // Each call starts from a fresh copy of the good bytes and overwrites exactly two of them, so
    // cases don't add up and the file keeps its length.
    auto patched = [&](std::size_t at, std::int32_t value) {
        std::string bytes = good;
        std::string field;
        test_terminfo::put16(field, value);
        bytes.replace(at, 2, field);
        return bytes;
    };
    struct string_case {
        std::string bytes;
        // nullopt means that this string must be absent although the description as a whole still
        // parses.
        std::optional<std::string> second;
        std::optional<std::string> third;
    };
    // Byte 10 holds the header's table size. It is lowered from 9 to 8 to match the byte removed
    // next; otherwise the table would be larger than the file, and the whole description would be
    // rejected instead of one string.
    std::string unterminated = patched(10, 8);
    unterminated.pop_back();
    const std::vector<string_case> cases = {
        {good, "cd", "ef"},
        {patched(offsets_at + 2, 7), "f", "ef"},
        {patched(offsets_at + 2, 9), std::nullopt, "ef"},       // just past the table
        {patched(offsets_at + 2, 0x7000), std::nullopt, "ef"},  // far past it
        {patched(offsets_at + 2, -2), std::nullopt, "ef"},      // cancelled
        {unterminated, "cd", std::nullopt},                     // no NUL before the end
    };
    for (const auto& c : cases) {
        const auto d = vesk_test::platform::parse_terminfo(c.bytes);
        ASSERT_TRUE(d);
        // The first string is intact in each case, which shows that a bad offset costs only its
        // own string.
        EXPECT_EQ(d->string(0), "ab");
        EXPECT_EQ(d->string(1), c.second);
        EXPECT_EQ(d->string(2), c.third);
    }
}

TEST(ParseTerminfo, EveryTruncationIsRejectedWithoutReadingPastTheEnd) {
    for (const bool wide : {false, true}) {
        auto s = colour_spec(wide);
        s.extended = true;
        std::size_t standard_size = 0;
        // The builder also reports where the standard part ends, which is the boundary between
        // cuts that must fail and cuts that must still parse.
        const std::string bytes = test_terminfo::build(s, &standard_size);
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // A copy of exactly n bytes, so a sanitizer sees any overrun.
            const std::string cut = bytes.substr(0, n);
            const auto d = vesk_test::platform::parse_terminfo(cut);
            if (n < standard_size) {
                EXPECT_FALSE(d) << "cut at " << n;
            } else {
                // Only the ignored extended section is missing.
                ASSERT_TRUE(d) << "cut at " << n;
                expect_colour_capabilities(*d, wide);
            }
        }
    }
}

TEST(ParseTerminfo, RejectsCorruptHeaders) {
    const std::string good = test_terminfo::build(colour_spec(false));
    // The header is six 16-bit fields: magic, names size, flag count, number count, string count
    // and table size. Field index 5 therefore starts at byte 10.
    auto with_field = [&](std::size_t index, std::int32_t value) {
        std::string bytes = good;
        std::string field;
        test_terminfo::put16(field, value);
        bytes.replace(2 * index, 2, field);
        return bytes;
    };
    const std::vector<std::string> corrupt = {
        "",
        "\x1a",
        with_field(0, 0433),    // unknown magic
        with_field(0, 0x1a01),  // magic with its bytes swapped
        with_field(1, -1),      // negative names size
        with_field(2, -5),      // negative flag count
        with_field(3, -1),      // negative number count
        with_field(4, -2),      // negative string count
        with_field(5, -1),      // negative table size
        with_field(1, 0x7FFF),  // names larger than the file
        with_field(4, 0x7FFF),  // more offsets than the file holds
        with_field(5, 0x7FFF),  // table larger than the file
    };
    for (const auto& bytes : corrupt) {
        // The message shows at most the 12 header bytes, since that is where the patched cases
        // differ from the good one.
        EXPECT_FALSE(vesk_test::platform::parse_terminfo(bytes))
            << ::testing::PrintToString(bytes.substr(0, 12));
    }
}

TEST(ParseTerminfo, ReadsTheInstalledXtermDescriptions) {
    for (const char* name : {"xterm", "xterm-256color"}) {
        const auto bytes = vesk_test::platform::read_file(std::string("/lib/terminfo/x/") + name);
        // A machine without this file has nothing to compare, so the name is passed over and does
        // not fail the test.
        if (!bytes) {
            continue;
        }
        const auto d = vesk_test::platform::parse_terminfo(bytes.value());
        ASSERT_TRUE(d) << name;
        // The names field lists aliases separated by "|", with the entry's own name first. Without
        // a "|", find gives npos and substr keeps the whole text.
        EXPECT_EQ(d->names().substr(0, d->names().find('|')), name);
        EXPECT_TRUE(d->string(cap::set_a_foreground)) << name;
        // value_or(0) turns a missing colour count into a failure of this check.
        EXPECT_GE(d->number(cap::colors).value_or(0), 8) << name;
    }
}

// A fake environment.
vesk_test::platform::env_lookup env_of(std::map<std::string, std::string> vars) {
    // The lambda takes over the map, so the lookup stays valid after env_of returns. A variable
    // that is set but empty gives an empty string, not nullopt, and the search cases rely on that
    // difference.
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        const auto it = vars.find(std::string(name));
        if (it == vars.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

TEST(TerminfoSearchDirs, FollowsTheVariablesInOrder) {
    struct search_case {
        std::map<std::string, std::string> env;
        std::vector<std::string> dirs;
    };
    // These directories are searched when TERMINFO_DIRS is unset. Once it is set, its list takes
    // their place.
    const std::vector<std::string> fixed = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                            "/boot/system/data/terminfo"};
    auto with_front = [&](std::vector<std::string> front) {
        front.insert(front.end(), fixed.begin(), fixed.end());
        return front;
    };
    // An empty HOME or TERMINFO counts as unset, but an empty item in TERMINFO_DIRS stands for
    // /usr/share/terminfo. So "/a::/b" gives /a, /usr/share/terminfo, /b, and the empty list gives
    // that directory alone. With TERMINFO_DIRS set, HOME adds nothing.
    const std::vector<search_case> cases = {
        {{}, fixed},
        {{{"HOME", "/home/u"}},
         with_front({vesk_test::platform::join_path("/home/u", ".terminfo")})},
        {{{"HOME", ""}, {"TERMINFO", ""}}, fixed},
        {{{"TERMINFO", "/t"}, {"HOME", "/h"}},
         with_front({"/t", vesk_test::platform::join_path("/h", ".terminfo")})},
        {{{"TERMINFO", "/t"}, {"TERMINFO_DIRS", "/a::/b"}, {"HOME", "/h"}},
         {"/t", "/a", "/usr/share/terminfo", "/b"}},
        {{{"TERMINFO_DIRS", ""}}, {"/usr/share/terminfo"}},
        {{{"TERMINFO_DIRS", "/a:"}}, {"/a", "/usr/share/terminfo"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk_test::platform::terminfo_search_dirs(env_of(c.env)), c.dirs)
            << ::testing::PrintToString(c.env);
    }
}

// Gives each test its own root directory. Tests place files with install or put, then ask marker
// which of them a name leads to.
class FindTerminfo : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        // TERMINFO_DIRS is ":"-separated, which no list of drive-letter paths survives.
        GTEST_SKIP() << "directory lists cannot hold Windows paths";
#endif
        auto dir = vesk_test::platform::temp_dir::create();
        ASSERT_TRUE(dir) << vesk_test::platform::debug_rendering(dir.err());
        root_.emplace(std::move(dir).value());
    }

    std::string dir(const std::string& name) { return root_->path() + "/" + name; }

    // Writes a description whose only string capability is `marker`.
    void install(const std::string& path, const std::string& marker) {
        test_terminfo::entry_def s;
        s.string(0, marker);
        put(path, test_terminfo::build(s));
    }

    void put(const std::string& path, const std::string& bytes) {
        // The parent is all that stands before the last "/", so path must contain one.
        ASSERT_TRUE(vesk_test::platform::create_dir_all(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(vesk_test::platform::write_file(path, bytes));
    }

    // Searches "first" through TERMINFO, then "second" and "third" through TERMINFO_DIRS, and
    // returns the marker of the description found. "?" would mean one was found without the
    // string, as distinct from nullopt for none found.
    std::optional<std::string> marker(std::string_view name) {
        const auto d = vesk_test::platform::find_terminfo(
            name, env_of({{"TERMINFO", dir("first")},
                          {"TERMINFO_DIRS", dir("second") + ":" + dir("third")}}));
        if (!d) {
            return std::nullopt;
        }
        return std::string(d->string(0).value_or("?"));
    }

    // Empty until SetUp has created the directory; dir() dereferences it and so must not be called
    // earlier.
    std::optional<vesk_test::platform::temp_dir> root_;
};

// An entry lives under its first character or that character's hex code: "x" is 78 and "M" is 4d.
// For xlate, the hex form in "second" wins over the letter form in "third", so directory order
// comes first. Within one directory, as for xhex, the letter form wins.
TEST_F(FindTerminfo, SearchesLetterAndHexSubdirectoriesInDirectoryOrder) {
    install(dir("third/x/xlate"), "third");
    install(dir("second/78/xlate"), "second hex");
    install(dir("third/x/xfix"), "third");
    install(dir("first/x/xfix"), "first");
    install(dir("first/78/xhex"), "first hex");
    install(dir("first/x/xhex"), "first letter");
    install(dir("second/4d/Mixed"), "upper-case letter, its own hex code");
    EXPECT_EQ(marker("xlate"), "second hex");
    EXPECT_EQ(marker("xfix"), "first");
    EXPECT_EQ(marker("xhex"), "first letter");
    EXPECT_EQ(marker("Mixed"), "upper-case letter, its own hex code");
    EXPECT_EQ(marker("absent"), std::nullopt);
}

TEST_F(FindTerminfo, PassesOverUnusableFilesAndRejectsPathNames) {
    put(dir("first/b/broken"), "not a description");
    install(dir("third/b/broken"), "third");
    // A directory stands where the description file would be, and the search must go on to
    // "second".
    ASSERT_TRUE(vesk_test::platform::create_dir_all(dir("first/d/dirterm")));
    install(dir("second/d/dirterm"), "second");
    install(dir("first/x/xfix"), "first");
    // Files a name with path separators would reach from the first directory.
    install(dir("x/xfix"), "outside the directory");
    install(dir("first/x/x/xfix"), "nested");
    EXPECT_EQ(marker("broken"), "third");
    EXPECT_EQ(marker("dirterm"), "second");
    // With "." as its first character this name would lead to first/./../x/xfix, which is the file
    // x/xfix beside "first". The next name, x/xfix, would lead to first/x/x/xfix. Both files exist
    // and parse, so only a refusal of the name gives nullopt.
    EXPECT_EQ(marker("../x/xfix"), std::nullopt);
    EXPECT_EQ(marker("x/xfix"), std::nullopt);
    EXPECT_EQ(marker(""), std::nullopt);
}

}  // namespace
