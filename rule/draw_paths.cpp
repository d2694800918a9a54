// Which draw paths this build has and this CPU runs, asked once.
#include "draw_paths.hpp"

#include <cstring>

#if defined(TESSARO_SIMD_DRAWS) && defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace tessaro {

namespace {

struct Cpu {
    bool avx2 = false, avx512 = false;
};

#if defined(TESSARO_SIMD_DRAWS) && defined(_MSC_VER) && !defined(__clang__)
// MSVC: the feature bits by cpuid, and the operating system's saving of the
// wider registers by xgetbv (YMM: bits 1-2; ZMM and the mask registers: 5-7).
// /arch:AVX2 may also emit FMA, BMI1 and BMI2, /arch:AVX512 AVX-512's CD, BW,
// DQ and VL: each path asks for all the instructions its flags allow.
Cpu ask_cpu() {
    Cpu cpu;
    int r[4];
    __cpuid(r, 0);
    if (r[0] < 7) return cpu;
    __cpuid(r, 1);
    const auto bit = [](int word, int n) { return ((static_cast<unsigned>(word) >> n) & 1u) != 0; };
    const bool fma = bit(r[2], 12), popcnt = bit(r[2], 23), osxsave = bit(r[2], 27);
    if (!osxsave || !bit(r[2], 28)) return cpu;
    const unsigned long long xcr0 = _xgetbv(0);
    __cpuidex(r, 7, 0);
    const int b = r[1];
    cpu.avx2 = (xcr0 & 0x6) == 0x6 && bit(b, 5) && fma && popcnt && bit(b, 3) && bit(b, 8);
    cpu.avx512 = cpu.avx2 && (xcr0 & 0xe6) == 0xe6 && bit(b, 16) && bit(b, 17) && bit(b, 28) &&
                 bit(b, 30) && bit(b, 31);
    return cpu;
}
#elif defined(TESSARO_SIMD_DRAWS)
// GCC and Clang: their runtime's own table, which counts a feature only when
// the operating system saves its registers. Each path asks for every
// instruction set its file is compiled with.
Cpu ask_cpu() {
    __builtin_cpu_init();
    Cpu cpu;
    cpu.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    cpu.avx512 = cpu.avx2 && __builtin_cpu_supports("avx512f") &&
                 __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    return cpu;
}
#else
Cpu ask_cpu() { return {}; }
#endif

const Cpu& cpu() {
    static const Cpu asked = ask_cpu();
    return asked;
}

}  // namespace

const char* draw_path_name(DrawPath path) {
    switch (path) {
        case DrawPath::kAvx2: return "avx2";
        case DrawPath::kAvx512: return "avx512";
        default: return "scalar";
    }
}

bool draw_path_named(const char* name, DrawPath& path) {
    for (DrawPath candidate : kDrawPaths)
        if (std::strcmp(name, draw_path_name(candidate)) == 0) {
            path = candidate;
            return true;
        }
    return false;
}

bool draw_path_runs(DrawPath path) {
    switch (path) {
        case DrawPath::kAvx2: return cpu().avx2;
        case DrawPath::kAvx512: return cpu().avx512;
        default: return true;
    }
}

DrawPath fastest_draw_path() {
    return draw_path_runs(DrawPath::kAvx512) ? DrawPath::kAvx512
           : draw_path_runs(DrawPath::kAvx2) ? DrawPath::kAvx2
                                             : DrawPath::kScalar;
}

const DrawKernels& draw_kernels(DrawPath path) {
#if defined(TESSARO_SIMD_DRAWS)
    if (draw_path_runs(path)) {
        if (path == DrawPath::kAvx2) return avx2_kernels;
        if (path == DrawPath::kAvx512) return avx512_kernels;
    }
#else
    (void)path;
#endif
    return scalar_kernels();
}

}  // namespace tessaro
