#pragma once

#include <cstddef>

namespace plix
{

// log1pf over arrays, bit for bit the C library's results whichever path runs: on the AVX2 path
// (see CpuPath.h) an eight-lane transcription of the C library's own single-precision algorithm (the
// same float operations in the same order, blends in place of branches, no fused multiply-add),
// otherwise the C library value by value.

// y[i] = log1pf (x[i]) for i < count; x and y may be the same array.
void log1pArray (const float* x, float* y, size_t count);

// The C library's log1pf, value by value.
void log1pArrayScalar (const float* x, float* y, size_t count);

// The AVX2 transcription; call only when cpuHasAvx2(). On other architectures it is the scalar path.
void log1pArrayAvx2 (const float* x, float* y, size_t count);

} // namespace plix
