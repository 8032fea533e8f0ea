// Telling MSYS/Cygwin terminal pipes from other pipes by name.
#include <gtest/gtest.h>

#include "platform/terminal/msys_pty.hpp"

namespace {

TEST(MsysPty, RecognisesTerminalPipeNames) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"(\msys-1888ae32e00d56aa-pty0-to-master)", true},
        {R"(\msys-1888ae32e00d56aa-pty0-from-master)", true},
        {R"(\cygwin-e022582115c10879-pty4-from-master)", true},
        {R"(\Device\NamedPipe\msys-dd50a72ab4668b33-pty1-to-master)", true},
        {"msys-abc-pty0", true},
        // The prefix counts only at the start of the last component.
        {R"(\msys-abc\pipe-pty0)", false},
        {R"(\xmsys-abc-pty0-to-master)", false},
        {R"(\msys-1888ae32e00d56aa-cygwin-to-master)", false},
        {R"(\Win32Pipes.00001234.00000005)", false},
        {R"(\MSYS-abc-pty0)", false},
        {"", false},
        {R"(\)", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(vesk_test::platform::is_msys_pty_pipe_name(name), expected) << name;
    }
}

}  // namespace
