#include "runner/execution/capture.hpp"

#include <atomic>
#include <iostream>
#include <streambuf>

#include "platform/stdio.hpp"
#include "runner/reports/output_lock.hpp"

namespace runner {

namespace {

// Per thread: where this thread's printing goes while a case runs.
thread_local std::shared_ptr<capture_buffer> capture_target;

std::atomic<bool> dropping_uncaptured{false};

// An unbuffered stream buffer that dispatches every write by thread. It
// always reports success, so one case's failed write never sets the state of
// the stream object that all threads share.
class dispatching_buf : public std::streambuf {
  public:
    explicit dispatching_buf(bool is_stdout) : is_stdout_(is_stdout) {}

  protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        write(std::string_view(data, static_cast<std::size_t>(size)));
        return size;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            write(std::string_view(&byte, 1));
        }
        return traits_type::not_eof(c);
    }

  private:
    void write(std::string_view bytes) {
        if (capture_target) {
            capture_target->append(bytes);
            return;
        }
        if (dropping_uncaptured.load(std::memory_order_relaxed)) {
            return;
        }
        output_guard guard(is_stdout_ ? stdout_lock() : stderr_lock());
        (void)(is_stdout_ ? platform::write_stdout(bytes) : platform::write_stderr(bytes));
    }

    bool is_stdout_;
};

}  // namespace

void capture_buffer::append(std::string_view bytes) {
    while (busy_.test_and_set(std::memory_order_acquire)) {
    }
    bytes_.append(bytes);
    busy_.clear(std::memory_order_release);
}

std::string capture_buffer::copy() {
    while (busy_.test_and_set(std::memory_order_acquire)) {
    }
    std::string out = bytes_;
    busy_.clear(std::memory_order_release);
    return out;
}

bool capture_buffer::try_view(const char*& data, std::size_t& size) {
    if (busy_.test_and_set(std::memory_order_acquire)) {
        return false;
    }
    // Never released: the caller ends the process right after reading.
    data = bytes_.data();
    size = bytes_.size();
    return true;
}

void install_capture_dispatcher() {
    // The standard streams outlive every static object of ours: their last
    // flush comes after static destruction at exit. So the dispatchers hand
    // the original buffers back before they are destroyed.
    class installation {
      public:
        installation() {
            std::cout.flush();
            out_original_ = std::cout.rdbuf(&out_buf_);
            err_original_ = std::cerr.rdbuf(&err_buf_);
            log_original_ = std::clog.rdbuf(&err_buf_);
        }
        ~installation() {
            std::cout.rdbuf(out_original_);
            std::cerr.rdbuf(err_original_);
            std::clog.rdbuf(log_original_);
        }
        installation(const installation&) = delete;
        installation& operator=(const installation&) = delete;

      private:
        dispatching_buf out_buf_{true};
        dispatching_buf err_buf_{false};
        std::streambuf* out_original_ = nullptr;
        std::streambuf* err_original_ = nullptr;
        std::streambuf* log_original_ = nullptr;
    };
    static installation installed;
}

void drop_uncaptured_output() {
    dropping_uncaptured.store(true);
}

void set_thread_capture(std::shared_ptr<capture_buffer> buffer) {
    capture_target = std::move(buffer);
}

capture_buffer* thread_capture() {
    return capture_target.get();
}

}  // namespace runner
