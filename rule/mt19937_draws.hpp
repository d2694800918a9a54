// The Mersenne Twister MT19937 as the interpreter's random generator runs it,
// on a state taken from that generator: 624 words and the index of the next
// word to temper (624 when all are used, and the words are regenerated at the
// next draw). A spin is drawn as random.randint(0, 36) draws it on that
// generator: getrandbits(6), the top six bits of one output, again while it
// is 37 or more; SpinDraws draws the same spins many at a time.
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
        return temper(words[static_cast<std::size_t>(index++)]);
    }

    // getrandbits(6): the output's top six bits.
    int six_bits() { return static_cast<int>(next() >> 26); }

    // A spin, 0 to 36, one at a time.
    int spin() {
        for (;;) {
            const int bits = six_bits();
            if (bits < kLowest) return bits;
        }
    }

    static std::uint32_t temper(std::uint32_t y) {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    // All 624 words at once, each from itself, the next word and the word
    // 397 further on (wrapping around).
    void regenerate() {
        regenerate_block(words.data());
        index = 0;
    }

    static void regenerate_block(std::uint32_t* w) {
        int k = 0;
        for (; k < kWords - kShift; ++k) w[k] = twist(w[k], w[k + 1], w[k + kShift]);
        for (; k < kWords - 1; ++k) w[k] = twist(w[k], w[k + 1], w[k + kShift - kWords]);
        w[kWords - 1] = twist(w[kWords - 1], w[0], w[kShift - 1]);
    }

    static constexpr int kShift = 397;
    static constexpr std::uint32_t kMatrix = 0x9908b0dfu;
    static constexpr std::uint32_t kUpper = 0x80000000u;
    static constexpr std::uint32_t kLower = 0x7fffffffu;

    // A new word from the upper bit of one, the lower 31 of the next and the
    // word kShift on.
    static std::uint32_t twist(std::uint32_t upper_of, std::uint32_t lower_of, std::uint32_t far) {
        const std::uint32_t y = (upper_of & kUpper) | (lower_of & kLower);
        return far ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
};

// The two steps of drawing spins many at a time, as one code path does them
// (scalar here; the SIMD paths in draw_paths.hpp): `regenerate` makes a
// block's 624 new words in place, exactly as Mt19937::regenerate does;
// `pack` tempers words[from..624) and writes, in order, the top six bits of
// those below 37, returning how many. `pack` may write up to kPackSlack bytes
// beyond the spins it returns (one vector's worth of bytes), so `spins` holds
// kWords + kPackSlack bytes.
struct DrawKernels {
    static constexpr int kPackSlack = 16;
    void (*regenerate)(std::uint32_t* words);
    int (*pack)(const std::uint32_t* words, int from, std::uint8_t* spins);
};

namespace scalar_draws {

inline void regenerate(std::uint32_t* words) { Mt19937::regenerate_block(words); }

// Without a branch on each word: every word's bits are written, the count
// moving on only past a spin.
inline int pack(const std::uint32_t* words, int from, std::uint8_t* spins) {
    int count = 0;
    for (int k = from; k < Mt19937::kWords; ++k) {
        const int bits = static_cast<int>(Mt19937::temper(words[k]) >> 26);
        spins[count] = static_cast<std::uint8_t>(bits);
        count += bits < Mt19937::kLowest;
    }
    return count;
}

}  // namespace scalar_draws

inline const DrawKernels& scalar_kernels() {
    static constexpr DrawKernels kernels{scalar_draws::regenerate, scalar_draws::pack};
    return kernels;
}

// Spins drawn from a generator many at a time: the words left in its current
// 624 are tempered at once, and the spins among them (the outputs whose top
// six bits are below 37) kept in order. The generator's state then stands
// ahead of the spins handed out; `settle` moves it back to exactly where
// drawing them one at a time leaves it.
class SpinDraws {
public:
    explicit SpinDraws(Mt19937& mt, const DrawKernels& kernels = scalar_kernels())
        : mt_(mt), kernels_(&kernels) {}

    int spin() {
        if (read_ == count_) refill();
        return spins_[static_cast<std::size_t>(read_++)];
    }

    // The generator's index as after the spins handed out, one by one; the
    // spins kept but not handed out are dropped. The word of the last spin
    // handed out is found again among the block's (settling is rare: at the
    // end of an estimate and around its checks for signals).
    void settle() {
        if (read_ > 0) {
            int k = first_, seen = 0;
            for (;; ++k)
                if ((Mt19937::temper(mt_.words[static_cast<std::size_t>(k)]) >> 26) <
                        static_cast<std::uint32_t>(Mt19937::kLowest) &&
                    ++seen == read_)
                    break;
            mt_.index = k + 1;
        }
        read_ = count_ = 0;
    }

private:
    // Only when a spin is wanted: a regeneration happens as late as when
    // drawing one at a time.
    void refill() {
        read_ = count_ = 0;
        while (count_ == 0) {
            if (mt_.index >= Mt19937::kWords) {
                kernels_->regenerate(mt_.words.data());
                mt_.index = 0;
            }
            first_ = mt_.index;
            count_ = kernels_->pack(mt_.words.data(), first_, spins_.data());
            // Every word is used up by the spins kept or the redraws among
            // and after them.
            mt_.index = Mt19937::kWords;
        }
    }

    Mt19937& mt_;
    const DrawKernels* kernels_;
    int read_ = 0, count_ = 0;
    int first_ = 0;  // the first word of the block's spins
    std::array<std::uint8_t, Mt19937::kWords + DrawKernels::kPackSlack> spins_{};
};

}  // namespace tessaro
