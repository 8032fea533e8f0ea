// The Win32 side of the platform layer, in-process: paths, environment,
// errors, files, temporary directories and the terminal test.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/fs.hpp"
#include "platform/files/long_path_win32.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/process/env_block_win32.hpp"
#include "platform/process/process.hpp"
#include "platform/system/backtrace.hpp"
#include "platform/system/env.hpp"
#include "platform/system/error.hpp"
#include "platform/system/handle_win32.hpp"
#include "platform/system/wide_win32.hpp"
#include "platform/terminal/stdio.hpp"

namespace {

using vesk_test::platform::win32::unique_handle;

// A high surrogate is valid UTF-16 only with a low one after it. Standing alone, each of these two
// units makes a string that Windows accepts but that has no UTF-8 form.
const std::wstring lone_high(1, wchar_t(0xD800));
const std::wstring lone_low(1, wchar_t(0xDC00));

// Sets a variable of this process for one test and restores it afterwards.
class scoped_env {
  public:
    // The old value is read before the new one is set; a `value` of nullopt unsets the variable.
    // Objects in one scope die in reverse order, so two of them on the same name would unwind
    // correctly.
    scoped_env(std::wstring name, const std::optional<std::wstring>& value)
        : name_(std::move(name)) {
        wchar_t buffer[32768];
        const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), buffer, 32768);
        // On success the call returns the length without the terminator, and when the buffer is
        // too small, the size it would need. The upper bound therefore keeps `buffer` from being
        // read when it was not filled. A variable that did not exist gives 0 and leaves `old_`
        // without a value.
        if (length > 0 && length < 32768) {
            old_ = std::wstring(buffer, length);
        }
        ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
    }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;
    // A null value deletes the variable, so one that did not exist before the test is gone again
    // after it.
    ~scoped_env() { ::SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

  private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

// A separator is added only where the base does not already end in one, and existing slashes are
// kept as written: "C:/a/" and "b" give "C:/a/b", not a mix.
TEST(Win32Paths, BothSlashesSeparateAndJoinUsesBackslash) {
    EXPECT_EQ(vesk_test::platform::join_path(R"(C:\a)", "b"), R"(C:\a\b)");
    EXPECT_EQ(vesk_test::platform::join_path(R"(C:\a\)", "b"), R"(C:\a\b)");
    EXPECT_EQ(vesk_test::platform::join_path("C:/a/", "b"), "C:/a/b");
    EXPECT_EQ(vesk_test::platform::parent_path(R"(C:\a\b.exe)"), R"(C:\a)");
    EXPECT_EQ(vesk_test::platform::parent_path("C:/a/deps/x.exe"), "C:/a/deps");
    EXPECT_EQ(vesk_test::platform::parent_path(R"(C:\a/deps\x.exe)"), R"(C:\a/deps)");
    // The root keeps its backslash, because "C:" alone would mean the current directory of that
    // drive.
    EXPECT_EQ(vesk_test::platform::parent_path(R"(C:\x.exe)"), R"(C:\)");
    EXPECT_EQ(vesk_test::platform::parent_path("x.exe"), "");
    EXPECT_EQ(vesk_test::platform::file_name(R"(C:\a/b\c.exe)"), "c.exe");
    EXPECT_EQ(vesk_test::platform::file_name(R"(C:\a\deps)"), "deps");
    EXPECT_EQ(vesk_test::platform::exe_suffix(), ".exe");
}

TEST(Win32Env, NamesCompareWithoutRegardToCase) {
    EXPECT_TRUE(vesk_test::platform::same_env_name("home", "HOME"));
    EXPECT_TRUE(vesk_test::platform::same_env_name("Path", "PATH"));
    // Windows keeps the current directory of each drive in variables whose names begin with an
    // equals sign, so the comparison has to take such names too.
    EXPECT_TRUE(vesk_test::platform::same_env_name("=C:", "=c:"));
    EXPECT_FALSE(vesk_test::platform::same_env_name("HOME", "HOMES"));
    EXPECT_FALSE(vesk_test::platform::same_env_name("HOME", "USERPROFILE"));
}

TEST(Win32Env, ReadsValuesAsUtf8AndRefusesInvalidText) {
    const std::wstring long_value(1000, L'v');
    // Set but empty must stay distinct from unset: the first reads as an empty string, the second
    // as nullopt. GetEnvironmentVariableW returns 0 for both, so the return value alone cannot
    // tell them apart.
    const scoped_env empty(L"VESK_W32_EMPTY", L"");
    const scoped_env unset(L"VESK_W32_UNSET", std::nullopt);
    const scoped_env text(L"VESK_W32_TEXT", L"gr\u00fc\u00df \U0001F600");
    const scoped_env long_one(L"VESK_W32_LONG", long_value);
    const scoped_env invalid(L"VESK_W32_INVALID", L"a" + lone_high + L"b");

    EXPECT_EQ(vesk_test::platform::env_var("VESK_W32_EMPTY"), std::string());
    EXPECT_EQ(vesk_test::platform::env_var("VESK_W32_UNSET"), std::nullopt);
    // The two letters take two bytes each. The emoji is a surrogate pair in UTF-16 and has to
    // become one four-byte sequence, not two of three bytes.
    EXPECT_EQ(vesk_test::platform::env_var("VESK_W32_TEXT"), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    EXPECT_EQ(vesk_test::platform::env_var("vesk_w32_text"), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    EXPECT_EQ(vesk_test::platform::env_var("VESK_W32_LONG"), std::string(1000, 'v'));
    EXPECT_EQ(vesk_test::platform::env_var("VESK_W32_INVALID"), std::nullopt);
    EXPECT_EQ(vesk_test::platform::env_var(""), std::nullopt);
    // An equals sign ends a name in the environment, so a name that contains one must find
    // nothing, even though VESK_W32_TEXT itself is set.
    EXPECT_EQ(vesk_test::platform::env_var("VESK_W32_TEXT=x"), std::nullopt);

    const std::vector<std::string> names = vesk_test::platform::env_names();
    // This search is exact, unlike the lookup by name above: it finds the names in the case in
    // which they were set.
    const auto has = [&](std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(has("VESK_W32_EMPTY"));
    EXPECT_TRUE(has("VESK_W32_TEXT"));
    EXPECT_FALSE(has("VESK_W32_UNSET"));
    // The name itself is plain ASCII; it is the value that has no UTF-8 form. The list leaves such
    // a variable out, in agreement with env_var, which gives nullopt for it.
    EXPECT_FALSE(has("VESK_W32_INVALID"));
}

TEST(Win32Env, UnpairedSurrogatesSurviveTheLosslessForm) {
    // The last two entries are the subtle ones. A low surrogate before a high one is not a pair,
    // so both must survive singly. After the emoji's complete pair, the extra low surrogate must
    // not be joined to it.
    for (const std::wstring& text : std::vector<std::wstring>{
             L"plain", L"a" + lone_high + L"b", lone_low + L"x", L"x" + lone_high,
             lone_low + lone_high, std::wstring(L"\U0001F600") + lone_low}) {
        EXPECT_EQ(vesk_test::platform::win32::from_wtf8(vesk_test::platform::win32::to_wtf8(text)),
                  text);
    }
    EXPECT_EQ(vesk_test::platform::win32::to_wtf8(L"gr\u00fc\u00df"), "gr\xC3\xBC\xC3\x9F");
    // The same text through the two other conversions: narrow refuses it outright, while
    // narrow_lossy puts U+FFFD, the bytes EF BF BD, in place of the surrogate.
    EXPECT_EQ(vesk_test::platform::win32::narrow(L"a" + lone_high), std::nullopt);
    EXPECT_EQ(vesk_test::platform::win32::narrow_lossy(L"a" + lone_high), "a\xEF\xBF\xBD");
}

TEST(Win32Env, BlockIsSortedWithoutRegardToCaseAndDoublyTerminated) {
    const std::wstring block = vesk_test::platform::win32::environment_block(
        {L"b=2", L"Path=p", L"=C:=C:\\", L"A=1", L"home=h"});
    // The length is given because the text contains NULs, at which a plain constructor would stop.
    // The entries with their terminators take 8 + 4 + 4 + 7 + 7 units, and the final NUL makes 31.
    // Sorting by character code would have put "Path" before "b"; here it comes last.
    EXPECT_EQ(block, std::wstring(L"=C:=C:\\\0A=1\0b=2\0home=h\0Path=p\0\0", 31));
    // With no entries there is no terminator to build on, so both NULs have to be written
    // explicitly.
    EXPECT_EQ(vesk_test::platform::win32::environment_block({}), std::wstring(L"\0\0", 2));
}

TEST(Win32Errors, KindsAndTrimmedSystemMessages) {
    // Several codes share a kind: a missing file and a missing directory on the way to it are both
    // not_found. The last row shows a code without a kind of its own falling back to `other`.
    const std::vector<std::pair<DWORD, vesk_test::platform::error_kind>> cases = {
        {ERROR_FILE_NOT_FOUND, vesk_test::platform::error_kind::not_found},
        {ERROR_PATH_NOT_FOUND, vesk_test::platform::error_kind::not_found},
        {ERROR_ACCESS_DENIED, vesk_test::platform::error_kind::permission_denied},
        {ERROR_ALREADY_EXISTS, vesk_test::platform::error_kind::already_exists},
        {ERROR_FILE_EXISTS, vesk_test::platform::error_kind::already_exists},
        {ERROR_BROKEN_PIPE, vesk_test::platform::error_kind::broken_pipe},
        {ERROR_INVALID_PARAMETER, vesk_test::platform::error_kind::invalid_input},
        {ERROR_NOT_ENOUGH_MEMORY, vesk_test::platform::error_kind::other},
    };
    for (const auto& [code, kind] : cases) {
        const vesk_test::platform::error e = vesk_test::platform::os_error(static_cast<int>(code));
        EXPECT_EQ(e.kind, kind) << code;
        EXPECT_EQ(e.os_code, static_cast<int>(code));
        ASSERT_FALSE(e.message.empty()) << code;
        // System messages from Windows normally end in a line break, which would split any line
        // they are embedded in. The cast is needed because isspace is undefined for negative char
        // values, which non-ASCII messages can contain.
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(e.message.back()))) << e.message;
        EXPECT_EQ(e.message.find('\r'), std::string::npos) << e.message;
    }
    const std::string rendering =
        vesk_test::platform::debug_rendering(vesk_test::platform::os_error(2));
    EXPECT_EQ(rendering.rfind("NotFound: ", 0), 0u) << rendering;
    // The suffix " (os error 2)" is 13 characters long, so this compares exactly the end of the
    // text, whatever message the system's language puts in the middle.
    EXPECT_EQ(rendering.substr(rendering.size() - 13), " (os error 2)") << rendering;
}

class Win32Files : public ::testing::Test {
  protected:
    // Creation happens here rather than in a constructor so that a failure can be asserted;
    // googletest then skips the test body, and path() never dereferences an empty `dir_`.
    void SetUp() override {
        auto made = vesk_test::platform::temp_dir::create();
        ASSERT_TRUE(made.ok()) << vesk_test::platform::debug_rendering(made.err());
        dir_.emplace(std::move(made).value());
    }
    std::string path(std::string_view name) const {
        return vesk_test::platform::join_path(dir_->path(), name);
    }

    // Destroyed with the fixture, after the test body's locals. Handles a test holds on files in
    // here are thus closed before the directory is removed.
    std::optional<vesk_test::platform::temp_dir> dir_;
};

// Run in processes of their own by AppendsFromProcessesAtOnceLoseNoLine: appends
// its writer's lines to the file that the environment names.
TEST(Win32AppendHelper, DISABLED_AppendsItsLines) {
    // Without both variables there is nothing to do, and the assertion makes the process exit with
    // a failure that the parent counts.
    const auto file = vesk_test::platform::env_var("APPEND_HELPER_FILE");
    const auto writer = vesk_test::platform::env_var("APPEND_HELPER_WRITER");
    ASSERT_TRUE(file && writer);
    for (int n = 0; n < 400; ++n) {
        // Starting at 1000 gives each number four digits: writer 2 appends "2-1000" to "2-1399".
        // No line occurs twice across the writers, which the parent relies on when it counts
        // distinct lines.
        const std::string line = *writer + "-" + std::to_string(1000 + n) + "\n";
        ASSERT_TRUE(vesk_test::platform::append_file(*file, line).ok());
    }
}

// Appends that overlap, from several processes, each land whole at the end:
// none overwrites another. Under Wine, append-only access finds the end and
// writes there in two steps: without the lock, up to 17 of these 1,600 lines
// were lost.
TEST_F(Win32Files, AppendsFromProcessesAtOnceLoseNoLine) {
    const std::string file = path("appended.txt");
    wchar_t own[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    ASSERT_GT(length, 0u);
    // The running test program is its own helper: the children are started from this path.
    const std::string program =
        vesk_test::platform::win32::narrow_lossy(std::wstring_view(own, length));
    constexpr int writers = 4;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < writers; ++w) {
        // `w` is captured by value because the loop changes it while the thread runs. Everything
        // else is captured by reference and outlives the threads, which are joined below before
        // the results are read.
        threads.emplace_back([&, w] {
            vesk_test::platform::command helper;
            helper.program = program;
            // The filter limits the child to the one helper test, so it does not start this test
            // again. The second flag is just as necessary: without it the disabled helper would be
            // skipped and the child would still exit with 0.
            helper.arg("--gtest_filter=Win32AppendHelper.DISABLED_AppendsItsLines")
                .arg("--gtest_also_run_disabled_tests")
                .env("APPEND_HELPER_FILE", file)
                .env("APPEND_HELPER_WRITER", std::to_string(w));
            const auto ran = vesk_test::platform::run_to_completion(helper);
            failures += ran.ok() && ran.value().exit_code == 0 ? 0 : 1;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    const auto back = vesk_test::platform::read_file(file);
    ASSERT_TRUE(back.ok());
    // A set, so that only distinct lines count. A lost line leaves it short of 4 * 400 = 1600, and
    // no repeated line can make up for it.
    std::set<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = back.value().find('\n'); end != std::string::npos;
         start = end + 1, end = back.value().find('\n', start)) {
        lines.insert(back.value().substr(start, end - start));
    }
    // After the loop `start` lies just past the last newline. It equals the size only when the
    // file ends with a whole line.
    EXPECT_EQ(start, back.value().size());
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(writers * 400));
}

TEST_F(Win32Files, WriteAndReadAreBinaryUnderNonAsciiNames) {
    // 21 characters are written out, and the 22nd is the literal's own terminator, so the data
    // also ends in NUL. In text mode the C runtime would change the line ends and take 0x1A as the
    // end of the file.
    const std::string bytes = std::string("line\r\nnext\n\x1A tail\0end", 22);
    const std::string file = path("d\xC3\xA4t\xC3\xA4 \xE2\x82\xAC.bin");
    ASSERT_TRUE(vesk_test::platform::write_file(file, bytes).ok());
    // The size on disk is checked separately, since a write and a read that both translated line
    // ends could cancel each other out.
    EXPECT_EQ(std::filesystem::file_size(vesk_test::platform::to_path(file)), bytes.size());
    const auto back = vesk_test::platform::read_file(file);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), bytes);

    // Writing to an existing file replaces its content: 5 bytes over the earlier 22 must leave no
    // old tail behind.
    ASSERT_TRUE(vesk_test::platform::write_file(file, "short").ok());
    EXPECT_EQ(vesk_test::platform::read_file(file).value(), "short");
}

TEST_F(Win32Files, FailuresCarryKindAndPath) {
    const std::string missing = path("missing\\file.txt");
    // Here the parent directory is missing, not just the file. The error must carry the path as
    // the caller gave it.
    const auto read = vesk_test::platform::read_file(missing);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.err().kind, vesk_test::platform::error_kind::not_found);
    EXPECT_EQ(read.err().path, missing);

    const std::string dir = path("d");
    ASSERT_TRUE(vesk_test::platform::make_single_dir(dir).ok());
    // The temporary-name retry depends on exactly this kind.
    const auto again = vesk_test::platform::make_single_dir(dir);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.err().kind, vesk_test::platform::error_kind::already_exists);
    // Only the last component is ever created, so missing parents are a failure here;
    // create_dir_all is the call that makes them.
    EXPECT_FALSE(vesk_test::platform::make_single_dir(path("no\\such\\parent")).ok());
}

TEST_F(Win32Files, TemporaryDirectoriesLiveUnderTmpEvenWithNonAsciiNames) {
    const std::string base = path("t\xC3\xABmp \xE2\x82\xAC\xF0\x9F\x98\x80");
    ASSERT_TRUE(vesk_test::platform::make_single_dir(base).ok());
    // Both variables point to the new base because Windows consults TMP first and TEMP after it.
    const scoped_env tmp(L"TMP", vesk_test::platform::win32::widen(base));
    const scoped_env temp(L"TEMP", vesk_test::platform::win32::widen(base));

    EXPECT_EQ(vesk_test::platform::system_temp_base().rfind(base, 0), 0u)
        << vesk_test::platform::system_temp_base();
    // Declared outside the block because the path is still needed once the temporary directory
    // object has gone.
    std::string made_path;
    {
        auto home = vesk_test::platform::temp_dir::create();
        ASSERT_TRUE(home.ok()) << vesk_test::platform::debug_rendering(home.err());
        made_path = home.value().path();
        // The separator and ".tmp" make 5 characters; the total of 11 leaves 6 for the part that
        // differs between directories. Sizes are in UTF-8 bytes on both sides, so the non-ASCII
        // base does not disturb the sum.
        EXPECT_EQ(made_path.substr(0, base.size() + 5), base + "\\.tmp") << made_path;
        EXPECT_EQ(made_path.size(), base.size() + 11) << made_path;
        EXPECT_EQ(made_path.find('/'), std::string::npos) << made_path;
        // The file makes the directory non-empty, so its removal at the end of the block has to
        // clear the content first.
        ASSERT_TRUE(
            vesk_test::platform::write_file(vesk_test::platform::join_path(made_path, "f"), "x")
                .ok());
        EXPECT_TRUE(std::filesystem::is_directory(vesk_test::platform::to_path(made_path)));
    }
    EXPECT_FALSE(std::filesystem::exists(vesk_test::platform::to_path(made_path)));
}

// A path below `base` that is at least `length` characters long, made of
// directories of ten characters.
std::string deep_path(std::string base, std::size_t length) {
    // Each round adds 11 characters, a separator and the name. From a base of 50, 23 rounds give
    // 303 for a `length` of 300. A base that is already long enough comes back unchanged.
    while (base.size() < length) {
        base = vesk_test::platform::join_path(base, "d123456789");
    }
    return base;
}

bool exists(const std::string& path) {
    // Either form of the path is enough. The plain form can fail merely because the path is too
    // long, so an entry counts as gone only when the long form fails as well.
    return ::GetFileAttributesW(vesk_test::platform::win32::widen(path).c_str()) !=
               INVALID_FILE_ATTRIBUTES ||
           ::GetFileAttributesW(vesk_test::platform::win32::long_path(path).c_str()) !=
               INVALID_FILE_ATTRIBUTES;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
// calling test carries on with the failure recorded.
void make_read_only(const std::string& path) {
    ASSERT_TRUE(::SetFileAttributesW(vesk_test::platform::win32::long_path(path).c_str(),
                                     FILE_ATTRIBUTE_READONLY));
}

TEST_F(Win32Files, EveryFileCallTakesPathsBeyondTheShortLimit) {
    // 300 characters is beyond MAX_PATH, which is 260.
    const std::string dir = deep_path(path("long"), 300);
    ASSERT_TRUE(vesk_test::platform::create_dir_all(dir).ok());
    // Forward slashes and a relative step work in long paths too.
    const std::string file = dir + "/sub/../file.bin";
    ASSERT_TRUE(
        vesk_test::platform::make_single_dir(vesk_test::platform::join_path(dir, "sub")).ok());
    ASSERT_TRUE(vesk_test::platform::write_file(file, std::string("a\r\nb\0", 5)).ok());
    EXPECT_EQ(
        vesk_test::platform::read_file(vesk_test::platform::join_path(dir, "file.bin")).value(),
        std::string("a\r\nb\0", 5));
    const auto again =
        vesk_test::platform::make_single_dir(vesk_test::platform::join_path(dir, "sub"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.err().kind, vesk_test::platform::error_kind::already_exists);

    vesk_test::platform::remove_all_quietly(path("long"));
    EXPECT_FALSE(exists(path("long")));
}

TEST_F(Win32Files, RemovingAFileTakesPathsBeyondTheShortLimit) {
    const std::string dir = deep_path(path("long"), 300);
    ASSERT_TRUE(vesk_test::platform::create_dir_all(dir).ok());
    const std::string file = vesk_test::platform::join_path(dir, "marker");
    ASSERT_TRUE(vesk_test::platform::write_file(file, "").ok());
    const auto removed = vesk_test::platform::remove_file(file);
    // googletest evaluates the streamed text only when the check fails, so err() is not called on
    // a success.
    EXPECT_TRUE(removed.ok()) << vesk_test::platform::debug_rendering(removed.err());
    EXPECT_FALSE(exists(file));
    // A file that is already gone is no error.
    EXPECT_TRUE(vesk_test::platform::remove_file(file).ok());
}

TEST_F(Win32Files, CreateDirAllFailsWithThePathWhereAFileStandsInTheWay) {
    ASSERT_TRUE(vesk_test::platform::write_file(path("file"), "x").ok());
    // The file itself is the target once, then a direct parent, then an ancestor two levels up.
    // Each time the error names the whole path asked for, not the place where creation stopped.
    for (const std::string& target : {path("file"), path("file\\below"), path("file\\a\\b")}) {
        const auto made = vesk_test::platform::create_dir_all(target);
        ASSERT_FALSE(made.ok()) << target;
        EXPECT_EQ(made.err().path, target);
    }
    // A trailing separator is accepted, and the next call shows that an existing directory counts
    // as success.
    EXPECT_TRUE(vesk_test::platform::create_dir_all(path("new\\a\\b\\")).ok());
    EXPECT_TRUE(vesk_test::platform::create_dir_all(path("new\\a\\b")).ok());
}

TEST_F(Win32Files, RemovalTakesReadOnlyEntriesAndVeryDeepTrees) {
    const std::string root = path("tree");
    const std::string deep = deep_path(vesk_test::platform::join_path(root, "deep"), 2000);
    ASSERT_TRUE(vesk_test::platform::create_dir_all(deep).ok());
    ASSERT_TRUE(
        vesk_test::platform::write_file(vesk_test::platform::join_path(deep, "bottom.txt"), "x")
            .ok());
    // Set only after the content is written, as the attribute would refuse the write. Windows also
    // refuses to delete a read-only file, so the removal has to clear the attribute first.
    make_read_only(vesk_test::platform::join_path(deep, "bottom.txt"));
    ASSERT_TRUE(
        vesk_test::platform::write_file(vesk_test::platform::join_path(root, "locked.txt"), "x")
            .ok());
    make_read_only(vesk_test::platform::join_path(root, "locked.txt"));
    ASSERT_TRUE(
        vesk_test::platform::make_single_dir(vesk_test::platform::join_path(root, "ro_dir")).ok());
    make_read_only(vesk_test::platform::join_path(root, "ro_dir"));

    vesk_test::platform::remove_all_quietly(root);
    EXPECT_FALSE(exists(root));
}

// A chain of directories of 250-character names below `base`, at least
// `length` characters long; its deepest directory.
std::string chain_below(const std::string& base, std::size_t length) {
    std::string path = base;
    // Each level adds 251 characters, so a `length` of 3000 takes 12 levels, named with "a" to
    // "l": 11 would give only 2761. Names of 250 stay under the limit of 255 for one component.
    for (char letter = 'a'; path.size() < base.size() + length; ++letter) {
        path = vesk_test::platform::join_path(path, std::string(250, letter));
    }
    EXPECT_TRUE(vesk_test::platform::create_dir_all(path).ok()) << path.size();
    return path;
}

TEST_F(Win32Files, RemovalReachesTreesDeeperThanAnyPathCanName) {
    const std::string root = path("tree");
    // Each step moves the whole tree into the bottom of a fresh chain of
    // 3000 characters: every path named on the way stays short enough, and
    // the tree ends up deeper than the longest path Windows takes (32767).
    const std::string tree = vesk_test::platform::join_path(root, "t");
    const std::string bottom = chain_below(tree, 3000);
    ASSERT_TRUE(
        vesk_test::platform::write_file(vesk_test::platform::join_path(bottom, "f"), "x").ok());
    make_read_only(vesk_test::platform::join_path(bottom, "f"));
    // Each round adds one chain and the "\t" that joins it to the old tree, 3012 + 2 characters.
    // After 11 rounds the tree reaches 3012 + 11 * 3014 = 36166 characters below its top.
    for (int step = 0; step < 11; ++step) {
        const std::string chain = chain_below(vesk_test::platform::join_path(root, "c"), 3000);
        // With no flags this is a plain rename within the volume, so the depth of what is being
        // moved does not matter.
        ASSERT_TRUE(::MoveFileExW(
            vesk_test::platform::win32::long_path(tree).c_str(),
            vesk_test::platform::win32::long_path(vesk_test::platform::join_path(chain, "t"))
                .c_str(),
            0))
            << step << " " << ::GetLastError();
        // The chain takes over the name "t", which the move above has just freed. This leaves "c"
        // free for the next round and keeps the top path short.
        ASSERT_TRUE(::MoveFileExW(
            vesk_test::platform::win32::long_path(vesk_test::platform::join_path(root, "c"))
                .c_str(),
            vesk_test::platform::win32::long_path(tree).c_str(), 0))
            << step << " " << ::GetLastError();
    }

    vesk_test::platform::remove_all_quietly(root);
    EXPECT_FALSE(exists(root));
}

TEST_F(Win32Files, RemovalGoesOnPastAnEntryItCannotRemove) {
    const std::string root = path("tree");
    // The entry that will be held lies in the middle one, so there is something to remove on
    // either side of it whether the names are walked forwards or backwards.
    for (const char* dir : {"a", "b", "c"}) {
        ASSERT_TRUE(
            vesk_test::platform::create_dir_all(vesk_test::platform::join_path(root, dir)).ok());
        ASSERT_TRUE(vesk_test::platform::write_file(
                        vesk_test::platform::join_path(root, std::string(dir) + "\\f"), "x")
                        .ok());
    }
    // Open without delete sharing: this one file cannot go while the handle lives.
    const std::string held = vesk_test::platform::join_path(root, "b\\f");
    // Closed at the end of the test body, before the fixture removes its directory, so the held
    // file does not outlast the test.
    const unique_handle holder(::CreateFileW(vesk_test::platform::win32::widen(held).c_str(),
                                             GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             0, nullptr));
    ASSERT_TRUE(holder.valid());

    vesk_test::platform::remove_all_quietly(root);
    EXPECT_TRUE(exists(held));
    for (const char* gone : {"a\\f", "a", "c\\f", "c"}) {
        EXPECT_FALSE(exists(vesk_test::platform::join_path(root, gone))) << gone;
    }
}

// A directory of its own under the system's temporary directory, which no
// temporary-directory object owns; removed when it dies.
class unowned_dir {
  public:
    unowned_dir()
        : path_(vesk_test::platform::join_path(
              vesk_test::platform::system_temp_base(),
              "unowned-" + std::to_string(::GetCurrentProcessId()))) {
        // make_single_dir fails on a directory that already exists, so `made_` is true only when
        // this object created it.
        made_ = vesk_test::platform::make_single_dir(path_).ok();
    }
    unowned_dir(const unowned_dir&) = delete;
    unowned_dir& operator=(const unowned_dir&) = delete;
    ~unowned_dir() { vesk_test::platform::remove_all_quietly(path_); }
    bool made() const { return made_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool made_ = false;
};

TEST(Win32TempDir, ADirectoryThatCannotBeRemovedStaysListedAndGoesAtTheNextTry) {
    // Not below a listed directory, whose own removal would take it along.
    const unowned_dir owner;
    ASSERT_TRUE(owner.made()) << owner.path();
    const std::string& base = owner.path();
    const scoped_env tmp(L"TMP", vesk_test::platform::win32::widen(base));
    const scoped_env temp(L"TEMP", vesk_test::platform::win32::widen(base));
    std::string home;
    // Declared outside the block so that the handle outlives the temp_dir inside it; that is what
    // makes the destructor's removal fail.
    unique_handle holder;
    {
        auto made = vesk_test::platform::temp_dir::create();
        ASSERT_TRUE(made.ok()) << vesk_test::platform::debug_rendering(made.err());
        home = made.value().path();
        const std::string held = vesk_test::platform::join_path(home, "held");
        ASSERT_TRUE(vesk_test::platform::write_file(held, "x").ok());
        // Without delete sharing: the file, and so the directory, cannot go
        // while the handle lives.
        holder.reset(::CreateFileW(vesk_test::platform::win32::widen(held).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder.valid());
    }
    EXPECT_TRUE(exists(home));
    // The handle must be closed before the next call, or the second try would fail like the first.
    holder.reset();
    vesk_test::platform::remove_live_temp_dirs();
    EXPECT_FALSE(exists(home));
}

// Standard output for the duration of one test.
class scoped_stdout {
  public:
    // The old handle is saved in the initializer, before the body replaces it. Only the Win32
    // standard handle changes: the C runtime's stdout keeps its own, so googletest's output is not
    // diverted. The new handle is borrowed, not closed here.
    explicit scoped_stdout(HANDLE handle) : old_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
        ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
    }
    scoped_stdout(const scoped_stdout&) = delete;
    scoped_stdout& operator=(const scoped_stdout&) = delete;
    ~scoped_stdout() { ::SetStdHandle(STD_OUTPUT_HANDLE, old_); }

  private:
    HANDLE old_;
};

struct named_pipe {
    // Both ends are kept together so that the pipe stays open while its client end serves as
    // standard output.
    unique_handle server;
    unique_handle client;
};

named_pipe open_named_pipe(const std::wstring& name) {
    const std::wstring path = L"\\\\.\\pipe\\" + name;
    named_pipe pipe;
    // The server end must exist before the client can open the name. Data flows inbound, from
    // client to server, hence the client's write access. If creating the server fails, opening the
    // client fails too, so callers need to check only the client.
    pipe.server.reset(::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                         4096, 0, nullptr));
    pipe.client.reset(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return pipe;
}

TEST(Win32Terminal, AnMsysPtyPipeCountsAndOtherPipesDoNot) {
    const std::wstring unique = std::to_wstring(::GetCurrentProcessId());
    // An MSYS terminal shows up to a native program as a named pipe, so only the name gives it
    // away. The process id keeps the names of parallel runs apart.
    const named_pipe pty = open_named_pipe(L"msys-" + unique + L"0123abcd-pty0-to-master");
    const named_pipe plain = open_named_pipe(L"vesk-" + unique + L"-plain");
    ASSERT_TRUE(pty.client.valid() && plain.client.valid());
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
    // The raw handles are wrapped as soon as CreatePipe succeeds, so both are closed on any way
    // out of the test.
    const unique_handle anonymous_read(read);
    const unique_handle anonymous_write(write);

    {
        const scoped_stdout out(pty.client.get());
        EXPECT_TRUE(vesk_test::platform::stdout_is_terminal());
    }
    {
        const scoped_stdout out(plain.client.get());
        EXPECT_FALSE(vesk_test::platform::stdout_is_terminal());
    }
    {
        const scoped_stdout out(anonymous_write.get());
        EXPECT_FALSE(vesk_test::platform::stdout_is_terminal());
    }
    {
        // A process may have no standard output at all; that must read as "not a terminal".
        const scoped_stdout out(nullptr);
        EXPECT_FALSE(vesk_test::platform::stdout_is_terminal());
    }
}

TEST(Win32Backtrace, EveryFrameIsARealAddressTheFirstInThisExecutable) {
    const vesk_test::platform::raw_frames frames = vesk_test::platform::capture_frames();
    ASSERT_NE(frames.count, 0u);
    // Only the first `count` entries of `pcs` are looked at.
    for (std::size_t i = 0; i < frames.count; ++i) {
        EXPECT_NE(frames.pcs[i], 0u) << i;
    }
    const auto image = vesk_test::platform::running_executable();
    ASSERT_TRUE(image);
    // The image range is half-open: `begin` belongs to it and `end` does not.
    EXPECT_GE(frames.pcs[0], image->begin);
    EXPECT_LT(frames.pcs[0], image->end);
    // The text starts with the module's file name and a hexadecimal offset, so this check depends
    // on the test program being called unit_tests.exe.
    EXPECT_EQ(vesk_test::platform::module_of(frames.pcs[0]).rfind("unit_tests.exe+0x", 0), 0u);
}

}  // namespace
