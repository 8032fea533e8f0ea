// Which golden names stay inside the golden directory.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runner/library/golden_name.hpp"

namespace {

using vesk_test::detail::golden_name_problem;

// These come close to a refusal: "com10" and "console" only begin like device names, and "..x" is
// an ordinary name because a part must be exactly two dots to leave its directory.
TEST(GoldenName, RelativeNamesInsideTheDirectoryAreTaken) {
    for (const char* name : {"listing.txt", "alarms/listing.txt", "./a/b.txt", "a\\b.txt",
                             "console.txt", "auxiliary/x", "com10.txt", "com0", "..x/y", "a/..b"}) {
        EXPECT_EQ(golden_name_problem(name), std::nullopt) << name;
    }
}

TEST(GoldenName, NamesThatLeaveTheDirectoryOrNameADeviceAreRefused) {
    // The reason is compared word for word. A device name is recognised in any letter case, before
    // the first dot and despite a blank after it, and the message quotes the part as it was
    // written.
    const struct {
        const char* name;
        const char* why;
    } refused[] = {
        {"", "it is empty"},
        {"..", "it has a `..` part"},
        {"a/..", "it has a `..` part"},
        {"/x", "it starts at a root"},
        {"\\\\server\\share\\x", "it starts at a root"},
        {"D:x", "it holds `:`, which names a drive or a stream"},
        {"x.txt:stream", "it holds `:`, which names a drive or a stream"},
        {"PRN", "`PRN` is a device name on Windows"},
        {"a/con.tar.gz", "`con.tar.gz` is a device name on Windows"},
        {"nul .txt", "`nul .txt` is a device name on Windows"},
        {"COM\xC2\xB9.txt", "`COM\xC2\xB9.txt` is a device name on Windows"},
        {"clock$", "`clock$` is a device name on Windows"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(golden_name_problem(r.name), std::optional<std::string>(r.why)) << r.name;
    }
    // This case stands outside the table because a plain C string would end at the NUL.
    EXPECT_EQ(golden_name_problem(std::string("a\0b", 3)),
              std::optional<std::string>("it holds a NUL byte"));
}

}  // namespace
