// The draw kernels in AVX2 (compiled with it: -mavx2, /arch:AVX2), eight
// words to a vector. A block's spins are packed sixteen words at a time: their
// six bits narrowed to bytes, and the bytes below 37 moved to the front of
// each half by a shuffle looked up from the half's mask.
#include "draw_paths.hpp"

#if defined(TESSARO_SIMD_DRAWS)

#include <immintrin.h>

#include "draws_simd_words.hpp"

namespace tessaro {
namespace {

// For each mask of eight bytes: the positions of its set bits, in order, and
// how many.
// (Plain arrays: nothing of the standard library is compiled in this file's
// instruction set, to be shared with other files.)
struct Compaction {
    std::uint8_t order[256][8]{};
    std::uint8_t count[256]{};
};

constexpr Compaction make_compaction() {
    Compaction c{};
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit)
            if ((mask >> bit) & 1) c.order[mask][n++] = static_cast<std::uint8_t>(bit);
        for (int rest = n; rest < 8; ++rest) c.order[mask][rest] = 0x80;
        c.count[mask] = static_cast<std::uint8_t>(n);
    }
    return c;
}

constexpr Compaction kCompaction = make_compaction();

__m256i load(const std::uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void regenerate(std::uint32_t* w) {
    regenerate_by<8>(w, [w](int k, int far) {
        const __m256i upper =
            _mm256_and_si256(load(w + k), _mm256_set1_epi32(int(Mt19937::kUpper)));
        const __m256i lower =
            _mm256_and_si256(load(w + k + 1), _mm256_set1_epi32(int(Mt19937::kLower)));
        const __m256i y = _mm256_or_si256(upper, lower);
        // The matrix where y is odd: its low bit moved to the top, spread.
        const __m256i odd = _mm256_srai_epi32(_mm256_slli_epi32(y, 31), 31);
        const __m256i word =
            _mm256_xor_si256(_mm256_xor_si256(load(w + far), _mm256_srli_epi32(y, 1)),
                             _mm256_and_si256(odd, _mm256_set1_epi32(int(Mt19937::kMatrix))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + k), word);
    });
}

__m256i six_bits(__m256i y) {
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(
        y, _mm256_and_si256(_mm256_slli_epi32(y, 7), _mm256_set1_epi32(int(0x9d2c5680u))));
    y = _mm256_xor_si256(
        y, _mm256_and_si256(_mm256_slli_epi32(y, 15), _mm256_set1_epi32(int(0xefc60000u))));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
    return _mm256_srli_epi32(y, 26);
}

// Up to eight bytes of `bytes` (its low half) where `mask` is set, written at
// spins[count]; the new count.
int put_half(__m128i bytes, unsigned mask, std::uint8_t* spins, int count) {
    const __m128i order =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompaction.order[mask]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(spins + count), _mm_shuffle_epi8(bytes, order));
    return count + kCompaction.count[mask];
}

int pack(const std::uint32_t* words, int from, std::uint8_t* spins) {
    int count = 0, k = from;
    for (; k + 16 <= kWords; k += 16) {
        // Sixteen six-bit values, narrowed to bytes in their order.
        const __m256i halves = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(six_bits(load(words + k)), six_bits(load(words + k + 8))), 0xd8);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(Mt19937::kLowest))));
        count = put_half(bytes, mask & 0xff, spins, count);
        count = put_half(_mm_srli_si128(bytes, 8), mask >> 8, spins, count);
    }
    return pack_rest(words, k, spins, count);
}

}  // namespace

extern const DrawKernels avx2_kernels{regenerate, pack};

}  // namespace tessaro

#endif
