// The draw kernels in AVX-512 (compiled with it: -mavx512f..., /arch:AVX512),
// sixteen words to a vector. A block's spins are packed by compressing the
// lanes below 37 to the front, then narrowing them to bytes. Every vector is
// loaded and stored unaligned and none is passed to a function: on Windows,
// MinGW-w64 cannot align the stack for one.
#include "draw_paths.hpp"

#if defined(TESSARO_SIMD_DRAWS)

// GCC 12 warns of the uninitialized vector its own header starts some
// intrinsics from (_mm512_undefined_epi32), inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "draws_simd_words.hpp"

namespace tessaro {
namespace {

void regenerate(std::uint32_t* w) {
    regenerate_by<16>(w, [w](int k, int far) {
        const __m512i upper = _mm512_loadu_si512(w + k);
        const __m512i lower = _mm512_loadu_si512(w + k + 1);
        // The upper bit of one word with the lower 31 of the next: a bitwise
        // select by the constant (0xca: the second where the first is set,
        // else the third).
        const __m512i y =
            _mm512_ternarylogic_epi32(_mm512_set1_epi32(int(Mt19937::kUpper)), upper, lower, 0xca);
        const __mmask16 odd = _mm512_test_epi32_mask(y, _mm512_set1_epi32(1));
        __m512i word = _mm512_xor_si512(_mm512_loadu_si512(w + far), _mm512_srli_epi32(y, 1));
        word = _mm512_mask_xor_epi32(word, odd, word, _mm512_set1_epi32(int(Mt19937::kMatrix)));
        _mm512_storeu_si512(w + k, word);
    });
}

int pack(const std::uint32_t* words, int from, std::uint8_t* spins) {
    int count = 0, k = from;
    for (; k + 16 <= kWords; k += 16) {
        __m512i y = _mm512_loadu_si512(words + k);
        y = _mm512_xor_si512(y, _mm512_srli_epi32(y, 11));
        y = _mm512_xor_si512(
            y, _mm512_and_si512(_mm512_slli_epi32(y, 7), _mm512_set1_epi32(int(0x9d2c5680u))));
        y = _mm512_xor_si512(
            y, _mm512_and_si512(_mm512_slli_epi32(y, 15), _mm512_set1_epi32(int(0xefc60000u))));
        y = _mm512_xor_si512(y, _mm512_srli_epi32(y, 18));
        const __m512i bits = _mm512_srli_epi32(y, 26);
        const __mmask16 kept = _mm512_cmplt_epu32_mask(bits, _mm512_set1_epi32(Mt19937::kLowest));
        const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_maskz_compress_epi32(kept, bits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(spins + count), bytes);
        count += _mm_popcnt_u32(static_cast<unsigned>(kept));
    }
    return pack_rest(words, k, spins, count);
}

}  // namespace

extern const DrawKernels avx512_kernels{regenerate, pack};

}  // namespace tessaro

#endif
