/*
 * Turns case requests and case reports into byte strings and back. Fields follow one another with
 * no tags, so a decoder must read them in exactly the order its encoder writes them. A read that
 * fails marks the reader for good and yields zero or empty text, which lets the decoders read
 * straight through and ask `whole()` once at the end.
 */
#include "runner/execution/case_process_messages.hpp"

#include <cstring>

namespace vesk_test::runner {

namespace {

// Lowest byte first, by shifts, so the layout does not depend on the machine's byte order: 258
// gives the bytes 2, 1 and six zeros.
void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void put_text(std::string& out, std::string_view text) {
    put_u64(out, text.size());
    out += text;
}

// Reads the fields back in order; any read past the end spoils it.
class reader {
  public:
    explicit reader(std::string_view bytes) : rest_(bytes) {}
    std::uint64_t u64() {
        if (rest_.size() < 8) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            // Through unsigned char first: where char is signed, a byte of 0x80 or more would
            // otherwise set all the higher bits too.
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(rest_[i])) << (8 * i);
        }
        rest_.remove_prefix(8);
        return value;
    }
    std::string text() {
        const std::uint64_t size = u64();
        // The length is checked against what is left before anything is copied, so a damaged one
        // cannot cause a huge allocation.
        if (!ok_ || rest_.size() < size) {
            ok_ = false;
            return {};
        }
        std::string value(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return value;
    }
    // Bytes left over count as failure too, so a message with extra fields is refused.
    bool whole() const { return ok_ && rest_.empty(); }

  private:
    std::string_view rest_;
    bool ok_ = true;
};

// A kind numbered above this one is refused by `decode_report`.
constexpr std::uint64_t largest_kind = static_cast<std::uint64_t>(case_outcome::kind::timed_out);

}  // namespace

std::string encode(const case_request& request) {
    std::string out;
    put_u64(out, request.thread_id);
    put_u64(out, request.hint_shown ? 1 : 0);
    put_text(out, request.name);
    put_u64(out, request.death_check);
    return out;
}

std::optional<case_request> decode_request(std::string_view bytes) {
    reader in(bytes);
    case_request request;
    request.thread_id = in.u64();
    request.hint_shown = in.u64() != 0;
    request.name = in.text();
    request.death_check = in.u64();
    if (!in.whole()) {
        return std::nullopt;
    }
    return request;
}

std::string encode(const case_report& report) {
    std::string out;
    put_u64(out, static_cast<std::uint64_t>(report.type));
    put_text(out, report.message);
    put_u64(out, report.duration ? 1 : 0);
    // Written even when there is no duration, to keep the fields in step; the flag before it tells
    // a missing duration from one of zero.
    put_u64(out, report.duration ? static_cast<std::uint64_t>(report.duration->count()) : 0);
    put_u64(out, report.ignore_message ? 1 : 0);
    put_text(out, report.ignore_message.value_or(""));
    put_u64(out, report.hint_shown ? 1 : 0);
    put_u64(out, report.next_thread_id);
    put_text(out, report.failure_text);
    put_u64(out, static_cast<std::uint64_t>(report.elapsed.count()));
    put_u64(out, report.stderr_closed ? 1 : 0);
    return out;
}

std::optional<case_report> decode_report(std::string_view bytes) {
    reader in(bytes);
    case_report report;
    const std::uint64_t type = in.u64();
    report.message = in.text();
    const bool timed = in.u64() != 0;
    const auto nanoseconds = static_cast<std::int64_t>(in.u64());
    if (timed) {
        report.duration = std::chrono::nanoseconds(nanoseconds);
    }
    const bool has_ignore_message = in.u64() != 0;
    std::string ignore_message = in.text();
    if (has_ignore_message) {
        report.ignore_message = std::move(ignore_message);
    }
    report.hint_shown = in.u64() != 0;
    report.next_thread_id = in.u64();
    report.failure_text = in.text();
    report.elapsed = std::chrono::nanoseconds(static_cast<std::int64_t>(in.u64()));
    report.stderr_closed = in.u64() != 0;
    // The kind is checked while still a plain number, before the cast below.
    if (!in.whole() || type > largest_kind) {
        return std::nullopt;
    }
    report.type = static_cast<case_outcome::kind>(type);
    return report;
}

}  // namespace vesk_test::runner
