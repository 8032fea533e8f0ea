// The floor of a runner that starts one thread per case: per trivial case it
// starts a thread with the case stack size and the case's name, hands the
// completion back to the main thread over a mutex and condition-variable
// queue, joins the thread and writes the report's three pieces (label,
// outcome, line end), each with its own write. Up to THREADS cases run at
// once; with one, the label is written before the thread starts, as a
// sequential report does. Nothing else: no options, capture or selection.
//   bench_thread_per_case CASES THREADS
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr std::size_t case_stack_size = 2 * 1024 * 1024;

struct completion_queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::size_t> done;

    void send(std::size_t index) {
        {
            const std::lock_guard lock(mutex);
            done.push_back(index);
        }
        ready.notify_one();
    }

    std::size_t receive() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return !done.empty(); });
        const std::size_t index = done.front();
        done.pop_front();
        return index;
    }
};

struct case_slot {
    std::string name;
    std::string label;
    pthread_t thread{};
    completion_queue* queue = nullptr;
    std::size_t index = 0;
};

void* case_thread(void* raw) {
    auto* slot = static_cast<case_slot*>(raw);
    pthread_setname_np(pthread_self(), slot->name.substr(0, 15).c_str());
    slot->queue->send(slot->index);
    return nullptr;
}

void write_all(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(1, text.data() + written, text.size() - written);
        if (n <= 0) {
            std::exit(1);
        }
        written += static_cast<std::size_t>(n);
    }
}

void start(case_slot& slot) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, case_stack_size);
    if (pthread_create(&slot.thread, &attr, case_thread, &slot) != 0) {
        std::exit(1);
    }
    pthread_attr_destroy(&attr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_thread_per_case CASES THREADS\n");
        return 2;
    }
    const std::size_t cases = std::strtoul(argv[1], nullptr, 10);
    const std::size_t threads = std::max<std::size_t>(1, std::strtoul(argv[2], nullptr, 10));
    completion_queue queue;
    std::vector<case_slot> slots(cases);
    for (std::size_t i = 0; i < cases; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "trivial::case_%05zu", i);
        slots[i].name = name;
        slots[i].label = "test " + slots[i].name + " ... ";
        slots[i].queue = &queue;
        slots[i].index = i;
    }
    write_all("\nrunning " + std::to_string(cases) + " tests\n");
    std::size_t next = 0;
    std::size_t running = 0;
    while (next < cases || running > 0) {
        while (running < threads && next < cases) {
            if (threads == 1) {
                write_all(slots[next].label);
            }
            start(slots[next++]);
            ++running;
        }
        case_slot& done = slots[queue.receive()];
        pthread_join(done.thread, nullptr);
        --running;
        if (threads > 1) {
            write_all(done.label);
        }
        write_all("ok");
        write_all("\n");
    }
    write_all("\ntest result: ok. " + std::to_string(cases) + " passed\n\n");
    return 0;
}
