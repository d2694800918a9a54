// The code paths that draw spins many at a time (DrawKernels): scalar, and,
// on x86-64, AVX2 and AVX-512, each compiled in a file of its own with its own
// instruction set so that no wide instruction reaches the others. Every path
// draws the same spins and leaves the same words: the choice is speed alone.
// The CPU is asked once which it runs; the fastest it runs is the default.
//
// Plain C++17: no Python header.
#pragma once

#include "mt19937_draws.hpp"

namespace tessaro {

enum class DrawPath { kScalar, kAvx2, kAvx512 };
constexpr DrawPath kDrawPaths[] = {DrawPath::kScalar, DrawPath::kAvx2, DrawPath::kAvx512};

// "scalar", "avx2", "avx512".
const char* draw_path_name(DrawPath path);
// The path of that name; false for any other name.
bool draw_path_named(const char* name, DrawPath& path);
// Whether this build has the path and this CPU, with its operating system's
// support for the wider registers, runs it.
bool draw_path_runs(DrawPath path);
// The fastest path that runs.
DrawPath fastest_draw_path();
// A path's kernels; the scalar ones for a path that does not run.
const DrawKernels& draw_kernels(DrawPath path);

// The SIMD paths' own kernels, in their own files (x86-64 builds only).
extern const DrawKernels avx2_kernels;
extern const DrawKernels avx512_kernels;

}  // namespace tessaro
