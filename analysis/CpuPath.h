#pragma once

// Kernels for the AVX2 path are compiled for it function by function, so that they can sit in sources
// built for the x86-64 baseline.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PLIX_AVX2_PATH 1
#define PLIX_TARGET_AVX2 __attribute__ ((target ("avx2")))
#else
#define PLIX_AVX2_PATH 0
#endif

namespace plix
{

// Which instruction set the engine's vector kernels use. The choice is made once, on first use, from
// the CPU that runs the program, so the sources need no instruction-set flags and the binaries run on
// any x86-64; other architectures always take the baseline. Both paths give the same bits.
enum class CpuPath
{
    baseline, // x86-64 baseline (SSE2) code, scalar log1p
    avx2
};

// True when this CPU (and its operating system) can run AVX2 code; never on other architectures.
bool cpuHasAvx2();

CpuPath activeCpuPath();

// For benchmarks and tests: forces the baseline, or returns to AVX2 where the CPU has it.
void selectCpuPath (CpuPath path);

} // namespace plix
