#pragma once

#include <cstdint>

namespace plix
{

// Kernels of Fft for the AVX2 path (see CpuPath.h); each lane does exactly the operations of the
// baseline code, in the same order and precision. Call only when cpuHasAvx2().

// Values per step of firstPassesAvx2: four blocks of the first two passes.
constexpr int firstPassesAvx2Values = 16;

// Loads input[bitReverse[i]] as the real parts (imaginary parts zero) and runs the first two butterfly
// passes (half-lengths 1 and 2) on them, into re and im; n must be a multiple of firstPassesAvx2Values.
void firstPassesAvx2 (const float* input, const int32_t* bitReverse, float* re, float* im, int n, const float* passTwiddleRe,
                      const float* passTwiddleIm);

// Butterflies per step of splitPassesAvx2, and so its shortest half-length.
constexpr int splitPassesAvx2MinHalf = 8;

// The butterfly passes on split real and imaginary arrays of n values, from half-length firstHalf (a
// multiple of splitPassesAvx2MinHalf) on; the twiddles of the pass with half-length h start at offset h - 1.
void splitPassesAvx2 (float* re, float* im, int n, int firstHalf, const float* passTwiddleRe, const float* passTwiddleIm);

// output[k] = sqrt (re[k]^2 + im[k]^2) in double, rounded to float, for the leading multiple of four of
// the count values; returns how many it wrote.
int magnitudesAvx2 (const float* re, const float* im, float* output, int count);

} // namespace plix
