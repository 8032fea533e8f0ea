// SipHash against the reference vectors, and the case-order permutation.
#include <gtest/gtest.h>

#include "runner/driver/siphash.hpp"

namespace {

// The bytes 00, 01, 02 and so on, which is the message form that the reference vectors use.
std::string sequence(std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

// Key 00 01 .. 0f as two little-endian words.
constexpr std::uint64_t k0 = 0x0706050403020100ull;
constexpr std::uint64_t k1 = 0x0f0e0d0c0b0a0908ull;

// Two compression and four finalization rounds. Fifteen bytes make one full eight-byte word and a
// seven-byte tail, so both paths run; the empty message has only the final block.
TEST(SipHash, MatchesTheReferenceVectorsFor24) {
    vesk_test::runner::siphasher empty(2, 4, k0, k1);
    EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ull);
    vesk_test::runner::siphasher fifteen(2, 4, k0, k1);
    fifteen.write(sequence(15));
    EXPECT_EQ(fifteen.finish(), 0xa129ca6149be45e5ull);
}

TEST(SipHash, MatchesTheReferenceVectorsFor13) {
    vesk_test::runner::siphasher empty(1, 3, k0, k1);
    EXPECT_EQ(empty.finish(), 0xabac0158050fc4dcull);
    vesk_test::runner::siphasher one(1, 3, k0, k1);
    one.write(sequence(1));
    EXPECT_EQ(one.finish(), 0xc9f49bf37d57ca93ull);
}

// The cuts give pieces of 3, 9 and 25 bytes. None of the first two ends on an eight-byte boundary
// (3, then 12), so bytes left over from one write must be joined with the next.
TEST(SipHash, SplitWritesHashLikeOneWrite) {
    const std::string bytes = sequence(37);
    vesk_test::runner::siphasher whole(1, 3);
    whole.write(bytes);
    vesk_test::runner::siphasher pieces(1, 3);
    pieces.write(bytes.substr(0, 3));
    pieces.write(bytes.substr(3, 9));
    pieces.write(bytes.substr(12));
    EXPECT_EQ(whole.finish(), pieces.finish());
}

}  // namespace
