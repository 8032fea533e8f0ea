/*
 * Names signals by comparing with the platform's own constants, since the number behind a name can
 * differ between systems. The names are string literals, so the views stay valid for the whole
 * run.
 */
#include <csignal>

#include "platform/system/ending_names.hpp"

namespace vesk_test::platform {

// Two labels of equal value do not compile, so an alias such as SIGIOT, which is SIGABRT on Linux,
// cannot have its own case.
std::string_view signal_name(int signal) {
    switch (signal) {
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGILL:
            return "SIGILL";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGKILL:
            return "SIGKILL";
        case SIGUSR1:
            return "SIGUSR1";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGUSR2:
            return "SIGUSR2";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGALRM:
            return "SIGALRM";
        case SIGTERM:
            return "SIGTERM";
        case SIGCHLD:
            return "SIGCHLD";
        case SIGCONT:
            return "SIGCONT";
        case SIGSTOP:
            return "SIGSTOP";
        case SIGTSTP:
            return "SIGTSTP";
        case SIGTTIN:
            return "SIGTTIN";
        case SIGTTOU:
            return "SIGTTOU";
        case SIGURG:
            return "SIGURG";
        case SIGXCPU:
            return "SIGXCPU";
        case SIGXFSZ:
            return "SIGXFSZ";
        case SIGVTALRM:
            return "SIGVTALRM";
        case SIGPROF:
            return "SIGPROF";
        case SIGWINCH:
            return "SIGWINCH";
        case SIGSYS:
            return "SIGSYS";
        // Real-time signals end up here too; SIGRTMIN is not a constant in glibc and cannot be a
        // case label. The empty view makes signal_text give the number alone.
        default:
            return {};
    }
}

}  // namespace vesk_test::platform
