// What the processor can run, asked once for the whole program (the vector kernels' dispatch).
#pragma once

namespace korvane::platform {

// Whether this processor runs AVX2 code (always false off x86-64). SSE2 is part of x86-64.
bool cpuHasAvx2();

// Whether this processor runs SSSE3 code (byte shuffles); always false off x86-64.
bool cpuHasSsse3();

// Whether this processor runs AVX2 code with the bit-manipulation sets BMI1 and BMI2 (shifts by
// a register count without flags); always false off x86-64.
bool cpuHasAvx2Bmi2();

// The widest vector form of the kernels this build and this processor run: the portable form off
// x86-64, SSE2 on any x86-64, AVX2 where the processor reports it. The forms count up, so
// static_cast<int>(bestVectorForm()) + 1 is how many of them run here.
enum class VectorForm { Portable, Sse2, Avx2 };
VectorForm bestVectorForm();

}  // namespace korvane::platform
