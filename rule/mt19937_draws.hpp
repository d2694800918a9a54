// The Mersenne Twister MT19937 as the interpreter's random generator runs it,
// on a state taken from that generator: 624 words and the index of the next
// word to temper (624 when all are used, and the words are regenerated at the
// next draw). A spin is drawn as random.randint(0, 36) draws it on that
// generator: getrandbits(6), the top six bits of one output, again while it
// is 37 or more.
//
// Plain C++17: no Python header, so that the C++ unit tests use it without
// the interpreter.
#pragma once

#include <array>
#include <cstdint>

namespace tessaro {

class Mt19937 {
public:
    static constexpr int kWords = 624;
    static constexpr int kLowest = 37;  // the least six bits drawn again

    // The state exactly as the generator holds it: `index` from 0 to kWords.
    std::array<std::uint32_t, kWords> words{};
    int index = kWords;

    // The next output (genrand_uint32).
    std::uint32_t next() {
        if (index >= kWords) regenerate();
        std::uint32_t y = words[static_cast<std::size_t>(index++)];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    // getrandbits(6): the output's top six bits.
    int six_bits() { return static_cast<int>(next() >> 26); }

    // A spin, 0 to 36.
    int spin() {
        for (;;) {
            const int bits = six_bits();
            if (bits < kLowest) return bits;
        }
    }

private:
    static constexpr int kShift = 397;
    static constexpr std::uint32_t kMatrix = 0x9908b0dfu;
    static constexpr std::uint32_t kUpper = 0x80000000u;
    static constexpr std::uint32_t kLower = 0x7fffffffu;

    static std::uint32_t twist(std::uint32_t upper_of, std::uint32_t lower_of, std::uint32_t far) {
        const std::uint32_t y = (upper_of & kUpper) | (lower_of & kLower);
        return far ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }

    // All 624 words at once, each from itself, the next word and the word
    // 397 further on (wrapping around).
    void regenerate() {
        auto& w = words;
        int k = 0;
        for (; k < kWords - kShift; ++k) w[k] = twist(w[k], w[k + 1], w[k + kShift]);
        for (; k < kWords - 1; ++k) w[k] = twist(w[k], w[k + 1], w[k + kShift - kWords]);
        w[kWords - 1] = twist(w[kWords - 1], w[0], w[kShift - 1]);
        index = 0;
    }
};

}  // namespace tessaro
