// Starts itself again as one worker whose output the runner captures, sends
// it one request (the way the worker is to end) and releases it, then
// prints what the listener was given, in the order given: each record, the
// output (all of it, in one piece), and the end.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process/workers.hpp"
#include "platform/terminal/stdio.hpp"

namespace {

namespace platform = vesk_test::platform;

void on_exit_handler() {
    std::fputs("exit handler ran\n", stdout);
    std::fflush(stdout);
}

void serve() {
    std::atexit(on_exit_handler);
    const std::optional<std::string> request = platform::next_worker_request();
    const std::string how = request.value_or("");
    // C stdio first, then a straight write: the buffer goes out before it.
    std::fputs("printf to stdout\n", stdout);
    std::fputs("printf to stderr\n", stderr);
    (void)platform::write_stdout("straight to stdout\n");
    if (how == "big") {
        // Far beyond a pipe's buffer and C stdio's.
        const std::string line(99, 'x');
        for (int i = 0; i < 3000; ++i) {
            std::printf("%s\n", line.c_str());
        }
    } else if (how == "abort") {
        std::fputs("printf before the abort\n", stdout);
        std::abort();
    } else if (how == "fault") {
        std::fputs("printf before the fault\n", stdout);
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (how == "thread") {
        // A thread left running: the worker ends at once, no exit handler.
        std::thread([] { ::Sleep(INFINITE); }).detach();
    } else if (how == "stderr_closed") {
        std::fclose(stderr);
    }
    const char closed = platform::standard_error_closed() ? 'y' : 'n';
    platform::send_worker_records({{'C', std::string_view(&closed, 1)}});
    std::fputs("printf at the end\n", stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Bytes as written, in the worker as here.
    (void)::_setmode(1, _O_BINARY);
    (void)::_setmode(2, _O_BINARY);
    platform::serve_if_worker(serve);
    if (argc != 2) {
        std::fputs("usage: worker_probe HOW\n", stderr);
        return 2;
    }
    std::mutex lock;
    std::condition_variable ended;
    std::string told;
    std::string output;
    bool done = false;
    platform::listen_to_workers(platform::worker_listener{
        [&](std::uint64_t, char type, std::string_view bytes) {
            const std::lock_guard guard(lock);
            told += "record " + std::string(1, type) + " " + std::string(bytes) + "\n";
        },
        [&](std::uint64_t, std::string_view bytes) {
            const std::lock_guard guard(lock);
            output.append(bytes);
        },
        [&](const platform::worker_end& end) {
            const std::lock_guard guard(lock);
            told += "output " + std::to_string(output.size()) + " bytes:\n" + output;
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", end.windows_exception);
            told += "end: exit status " + std::to_string(end.exit_status) + ", exception " + code +
                    "\n";
            done = true;
            ended.notify_all();
        }});
    platform::start_worker(1, platform::worker_start{true});
    (void)platform::send_worker_request(1, argv[1]);
    platform::release_worker(1);
    std::unique_lock guard(lock);
    ended.wait(guard, [&] { return done; });
    std::fputs(told.c_str(), stdout);
    return 0;
}
