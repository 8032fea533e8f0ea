#include "runner/execution/capture.hpp"

#include <atomic>
#include <iostream>
#include <streambuf>
#include <string>

#include "platform/system/process_end.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/exit_watch.hpp"
#include "runner/reports/output_lock.hpp"

namespace vesk_test::runner {

namespace {

// Per thread: where this thread's printing goes while a case runs. A plain
// pointer, so that reading it never registers anything on first access (the
// guard reads it from a signal handler).
thread_local capture_buffer* capture_target = nullptr;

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
        if (platform::in_forked_child()) {
            write_from_forked_child(bytes);
            return;
        }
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

    // A child forked by a case: nothing gathers its capture, so it writes to
    // the process's own streams, each line prefixed with the case's name.
    // No lock: a lock another thread held at the fork stays held forever here.
    void write_from_forked_child(std::string_view bytes) {
        const std::string_view name = running_case_name();
        std::string out;
        for (const char c : bytes) {
            if (at_line_start_) {
                out += "[";
                out += name.empty() ? std::string_view("forked child") : name;
                out += "] ";
                at_line_start_ = false;
            }
            out += c;
            at_line_start_ = c == '\n';
        }
        (void)(is_stdout_ ? platform::write_stdout(out) : platform::write_stderr(out));
    }

    bool is_stdout_;
    bool at_line_start_ = true;
};

}  // namespace

// Room kept free when the output is cut: for the case's last words (its
// failure report, say) and the note. Only short writes may use it, so that
// the rest of a flood does not take it.
constexpr std::size_t room_after_cut = 64 * 1024;
constexpr std::size_t largest_write_after_cut = 4 * 1024;

void capture_buffer::append(std::string_view bytes) noexcept {
    while (busy_.test_and_set(std::memory_order_acquire)) {
    }
    if (!cut_) {
        try {
            bytes_.append(bytes);
        } catch (...) {
            cut();
        }
    }
    // Once cut, a short write is kept whole while it fits, the note always
    // fitting after it; anything else is dropped.
    if (cut_ && bytes.size() <= largest_write_after_cut &&
        bytes_.size() + bytes.size() + cut_note.size() <= bytes_.capacity()) {
        bytes_.append(bytes);
    }
    busy_.clear(std::memory_order_release);
}

void capture_buffer::cut() noexcept {
    cut_ = true;
    // Printing the output later takes a few copies of it, so only the first
    // quarter is kept, in a buffer of its own that frees the large one.
    std::size_t keep = bytes_.size() / 4;
    for (;;) {
        try {
            std::string kept;
            kept.reserve(keep + room_after_cut + cut_note.size());
            kept.append(bytes_, 0, keep);
            bytes_.swap(kept);
            return;
        } catch (...) {
            if (keep == 0) {
                break;
            }
            keep /= 2;
        }
    }
    // Not even the room could be had: keep nothing but the note, which a
    // small string holds without allocating when it can.
    std::string().swap(bytes_);
}

std::string capture_buffer::take() noexcept {
    while (busy_.test_and_set(std::memory_order_acquire)) {
    }
    std::string out = std::move(bytes_);
    bytes_ = std::string();
    if (cut_) {
        try {
            out.append(cut_note);
        } catch (...) {
            // Only when nothing at all could be kept: the content stays empty.
        }
    }
    busy_.clear(std::memory_order_release);
    return out;
}

bool capture_buffer::try_view(const char*& data, std::size_t& size) noexcept {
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

void set_thread_capture(capture_buffer* buffer) {
    capture_target = buffer;
}

capture_buffer* thread_capture() {
    return capture_target;
}

}  // namespace vesk_test::runner
