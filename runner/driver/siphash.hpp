// SipHash with a chosen number of compression and finalisation rounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_test::runner {

// Accumulates bytes and yields SipHash-c-d of them with the 128-bit key (k0, k1).
class siphasher {
  public:
    siphasher(int c_rounds, int d_rounds, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

    void write(std::string_view bytes);
    // Eight bytes, little-endian.
    void write_u64(std::uint64_t value);
    std::uint64_t finish() const;

  private:
    int c_rounds_;
    int d_rounds_;
    std::uint64_t v_[4];
    std::string tail_;
    std::uint64_t length_ = 0;
};

}  // namespace vesk_test::runner
