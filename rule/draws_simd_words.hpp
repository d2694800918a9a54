// The words' arithmetic as the SIMD draw files need it for the few words at
// the ends of a block, in an unnamed namespace: each of those files compiles
// its own copy with its own instruction set, and no copy of it is shared
// with (and so chosen by the linker for) the scalar path.
#pragma once

#include "mt19937_draws.hpp"

namespace tessaro {
namespace {

constexpr int kWords = Mt19937::kWords;
constexpr int kShift = Mt19937::kShift;
constexpr int kFirstPart = kWords - kShift;  // the words whose far word is not yet new

inline std::uint32_t twist_one(std::uint32_t upper_of, std::uint32_t lower_of, std::uint32_t far) {
    const std::uint32_t y = (upper_of & Mt19937::kUpper) | (lower_of & Mt19937::kLower);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & Mt19937::kMatrix);
}

inline int six_bits_one(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return static_cast<int>(y >> 26);
}

// The block's regeneration, `Lanes` words at a time by `twist(k, far)`
// (which makes words k.. from themselves, the words after them and the words
// from `far` on): every vector reads only words that the scalar order has
// already made new, or not yet, exactly as it does. The words whose far word
// changes from old to new inside a vector, and the last one, go one by one.
template <int Lanes, class Twist>
inline void regenerate_by(std::uint32_t* w, Twist twist) {
    int k = 0;
    for (; k + Lanes <= kFirstPart; k += Lanes) twist(k, k + kShift);
    for (; k < kFirstPart; ++k) w[k] = twist_one(w[k], w[k + 1], w[k + kShift]);
    for (; k + Lanes <= kWords - 1; k += Lanes) twist(k, k - kFirstPart);
    for (; k < kWords - 1; ++k) w[k] = twist_one(w[k], w[k + 1], w[k - kFirstPart]);
    w[kWords - 1] = twist_one(w[kWords - 1], w[0], w[kShift - 1]);
}

// The spins among words[k..624), one by one, written from spins[count].
inline int pack_rest(const std::uint32_t* words, int k, std::uint8_t* spins, int count) {
    for (; k < kWords; ++k) {
        const int bits = six_bits_one(words[k]);
        spins[count] = static_cast<std::uint8_t>(bits);
        count += bits < Mt19937::kLowest;
    }
    return count;
}

}  // namespace
}  // namespace tessaro
