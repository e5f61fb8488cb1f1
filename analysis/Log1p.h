#pragma once

#include <cstddef>

namespace plix
{

// log1pf over arrays, computed by the engine itself so that the onset curve depends neither on the
// CPU nor on the C library: both paths (see CpuPath.h) run one transcription of glibc 2.36's
// single-precision algorithm, the baseline value by value with its branches, the AVX2 path eight
// lanes at a time with blends in place of branches; the same float operations in the same order,
// no fused multiply-add, so both give glibc 2.36's log1pf bit for bit (errno and exception flags
// aside).

// y[i] = log1pf (x[i]) for i < count; x and y may be the same array.
void log1pArray (const float* x, float* y, size_t count);

// The scalar form, value by value.
void log1pArrayScalar (const float* x, float* y, size_t count);

// The AVX2 transcription; call only when cpuHasAvx2(). On other architectures it is the scalar path.
void log1pArrayAvx2 (const float* x, float* y, size_t count);

} // namespace plix
