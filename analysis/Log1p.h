#pragma once

#include <cstddef>

namespace plix
{

// log1pf over arrays, bit for bit the C library's results whichever path runs.
//
// On x86-64 CPUs with AVX2 an eight-lane transcription of the C library's own single-precision
// algorithm runs (the same float operations in the same order, blends in place of branches, no fused
// multiply-add); everywhere else each value goes through the C library. The path is chosen once, on
// first use, from the CPU that runs the program, so the sources need no instruction-set flags.

// y[i] = log1pf (x[i]) for i < count; x and y may be the same array.
void log1pArray (const float* x, float* y, size_t count);

// The C library's log1pf, value by value.
void log1pArrayScalar (const float* x, float* y, size_t count);

// True when this CPU can run log1pArrayAvx2 (never on other architectures).
bool cpuHasAvx2();

// The AVX2 transcription; call only when cpuHasAvx2(). Elsewhere it is the scalar path.
void log1pArrayAvx2 (const float* x, float* y, size_t count);

// Which path log1pArray takes. Benchmarks and tests may force the scalar path; asking for AVX2 on a
// CPU without it keeps the scalar path.
enum class Log1pPath
{
    scalar,
    avx2
};

Log1pPath activeLog1pPath();
void selectLog1pPath (Log1pPath path);

} // namespace plix
