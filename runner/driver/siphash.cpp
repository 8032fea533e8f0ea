/*
 * Computes SipHash incrementally: write mixes each full eight-byte word into the state and keeps
 * the remainder in tail_, which finish packs with the length into a last word. How the input is
 * split across writes does not affect the result.
 */
#include "runner/driver/siphash.hpp"

namespace vesk_test::runner {

namespace {

// b must stay within 1 to 63, as a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

void round(std::uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotl(v[2], 32);
}

std::uint64_t load_le(const char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        // The cast keeps bytes from 0x80 up from sign-extending over the higher ones.
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    }
    return value;
}

}  // namespace

siphasher::siphasher(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1)
    : c_rounds_(c_rounds),
      d_rounds_(d_rounds),
      v_{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
         k1 ^ 0x7465646279746573ull} {}

void siphasher::write(std::string_view bytes) {
    length_ += bytes.size();
    tail_.append(bytes);
    std::size_t pos = 0;
    // Leaves at most seven bytes: 5 held plus 6 new make one word and leave 3.
    for (; pos + 8 <= tail_.size(); pos += 8) {
        const std::uint64_t m = load_le(tail_.data() + pos);
        v_[3] ^= m;
        for (int i = 0; i < c_rounds_; ++i) {
            round(v_);
        }
        v_[0] ^= m;
    }
    tail_.erase(0, pos);
}

void siphasher::write_u64(std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    write(std::string_view(bytes, 8));
}

std::uint64_t siphasher::finish() const {
    // Works on a copy, so more can be written afterwards.
    std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
    // The length modulo 256 takes the top byte, which a tail of at most seven bytes never reaches.
    std::uint64_t b = (length_ & 0xFF) << 56;
    for (std::size_t i = 0; i < tail_.size(); ++i) {
        b |= static_cast<std::uint64_t>(static_cast<unsigned char>(tail_[i])) << (8 * i);
    }
    v[3] ^= b;
    for (int i = 0; i < c_rounds_; ++i) {
        round(v);
    }
    v[0] ^= b;
    v[2] ^= 0xFF;
    for (int i = 0; i < d_rounds_; ++i) {
        round(v);
    }
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace vesk_test::runner
