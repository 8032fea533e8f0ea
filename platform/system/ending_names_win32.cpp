#include <csignal>

#include "platform/system/ending_names.hpp"

namespace vesk_test::platform {

// The C runtime's signals: the only ones a Windows process can raise.
std::string_view signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGTERM:
            return "SIGTERM";
        case SIGABRT:
            return "SIGABRT";
        default:
            return {};
    }
}

}  // namespace vesk_test::platform
