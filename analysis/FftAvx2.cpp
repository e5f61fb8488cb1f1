/*
 * Runs the AVX2 butterfly kernels of a radix-2 transform on split real and imaginary float arrays,
 * plus a magnitude kernel. firstPassesAvx2 gathers the real input in bit-reversed order and
 * finishes the half-length 1 and 2 passes sixteen values per step. splitPassesAvx2 runs later
 * passes in place, eight butterflies per step, and reads the twiddles of half-length h from offset
 * h - 1. magnitudesAvx2 handles whole groups of four values and returns how many it wrote, leaving
 * the rest to the caller. Builds without the AVX2 path get empty stubs.
 */
#include "analysis/FftAvx2.h"

#include "analysis/CpuPath.h"

#if PLIX_AVX2_PATH
#include <immintrin.h>

namespace plix
{
namespace
{
// A 256-bit register holds four doubles, so magnitudesAvx2 widens and processes four floats per
// step.
constexpr int doubleLanes = 4;

// Complex product t = w * b of the butterflies, one rounding per operation.
PLIX_TARGET_AVX2 inline void twiddle (__m256 wRe, __m256 wIm, __m256 bRe, __m256 bIm, __m256& tRe, __m256& tIm)
{
    // The multiplies and the subtract or add stay separate intrinsics rather than a fused
    // multiply-add, so each lane rounds exactly as a scalar complex multiply does.
    tRe = _mm256_sub_ps (_mm256_mul_ps (wRe, bRe), _mm256_mul_ps (wIm, bIm));
    tIm = _mm256_add_ps (_mm256_mul_ps (wRe, bIm), _mm256_mul_ps (wIm, bRe));
}
} // namespace

// Each 128-bit half of the registers holds two blocks of four (blocks 0 and 2 in the low half, 1 and 3
// in the high half of the 16 values); shuffles bring the two values of each butterfly into matching lanes.
PLIX_TARGET_AVX2 void firstPassesAvx2 (const float* input, const int32_t* bitReverse, float* re, float* im, int n,
                                       const float* passTwiddleRe, const float* passTwiddleIm)
{
    // The half-length 1 pass has one twiddle, at offset 1 - 1 = 0, so it is broadcast to every
    // lane.
    const __m256 w1Re = _mm256_set1_ps (passTwiddleRe[0]);
    const __m256 w1Im = _mm256_set1_ps (passTwiddleIm[0]);
    // After the first shuffle, each 128-bit half holds butterfly positions 0, 0, 1, 1 (k = 0 and k
    // = 1 of half-length 2), whose twiddles sit at offsets 1 and 2.
    const __m256 w2Re = _mm256_setr_ps (passTwiddleRe[1], passTwiddleRe[1], passTwiddleRe[2], passTwiddleRe[2],
                                        passTwiddleRe[1], passTwiddleRe[1], passTwiddleRe[2], passTwiddleRe[2]);
    const __m256 w2Im = _mm256_setr_ps (passTwiddleIm[1], passTwiddleIm[1], passTwiddleIm[2], passTwiddleIm[2],
                                        passTwiddleIm[1], passTwiddleIm[1], passTwiddleIm[2], passTwiddleIm[2]);
    const __m256 zero = _mm256_setzero_ps();
    constexpr int even = _MM_SHUFFLE (2, 0, 2, 0);
    constexpr int odd = _MM_SHUFFLE (3, 1, 3, 1);

    // n must be a multiple of 16; otherwise the last step gathers indices and stores values past
    // n.
    for (int s = 0; s < n; s += firstPassesAvx2Values)
    {
        // Each gather reads eight 32-bit indices and loads input[bitReverse[s + i]]; the scale 4
        // is sizeof (float).
        const __m256 low = _mm256_i32gather_ps (input, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (bitReverse + s)), 4);
        const __m256 high = _mm256_i32gather_ps (input, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (bitReverse + s + 8)), 4);

        // Half-length 1: values 0 and 2 of each block with values 1 and 3.
        const __m256 aRe = _mm256_shuffle_ps (low, high, even);
        const __m256 bRe = _mm256_shuffle_ps (low, high, odd);
        __m256 tRe, tIm;
        // The zero imaginary parts still go through the full complex multiply, add and subtract,
        // so every lane does the same operations as a general butterfly.
        twiddle (w1Re, w1Im, bRe, zero, tRe, tIm);
        const __m256 sumRe = _mm256_add_ps (aRe, tRe), sumIm = _mm256_add_ps (zero, tIm);   // values 0, 2
        const __m256 diffRe = _mm256_sub_ps (aRe, tRe), diffIm = _mm256_sub_ps (zero, tIm); // values 1, 3

        // Half-length 2: values 0 and 1 with values 2 and 3.
        const __m256 cRe = _mm256_shuffle_ps (sumRe, diffRe, even), cIm = _mm256_shuffle_ps (sumIm, diffIm, even);
        // c holds positions 0, 0, 1, 1 (blocks 0, 2, 0, 2 in the low half) and d holds positions
        // 2, 2, 3, 3, the partners at distance 2.
        const __m256 dRe = _mm256_shuffle_ps (sumRe, diffRe, odd), dIm = _mm256_shuffle_ps (sumIm, diffIm, odd);
        twiddle (w2Re, w2Im, dRe, dIm, tRe, tIm);
        const __m256 plusRe = _mm256_add_ps (cRe, tRe), plusIm = _mm256_add_ps (cIm, tIm);   // values 0, 1
        const __m256 minusRe = _mm256_sub_ps (cRe, tRe), minusIm = _mm256_sub_ps (cIm, tIm); // values 2, 3

        // The even shuffle takes plus[0], plus[2], minus[0], minus[2], which are positions 0 to 3
        // of block 0 in the low half and of block 1 in the high half. So re + s gets values 0..7
        // in natural order, and the odd shuffle puts blocks 2 and 3 at s + 8.
        _mm256_storeu_ps (re + s, _mm256_shuffle_ps (plusRe, minusRe, even));
        _mm256_storeu_ps (re + s + 8, _mm256_shuffle_ps (plusRe, minusRe, odd));
        _mm256_storeu_ps (im + s, _mm256_shuffle_ps (plusIm, minusIm, even));
        _mm256_storeu_ps (im + s + 8, _mm256_shuffle_ps (plusIm, minusIm, odd));
    }
}

PLIX_TARGET_AVX2 void splitPassesAvx2 (float* re, float* im, int n, int firstHalf, const float* passTwiddleRe,
                                       const float* passTwiddleIm)
{
    // Half-lengths double until they reach n, so a firstHalf that is a multiple of 8 keeps every
    // pass a multiple of the eight-lane step. For example, half 8 uses twiddles 7..14.
    for (int half = firstHalf; half < n; half *= 2)
    {
        const int len = 2 * half;
        const float* const wRe = passTwiddleRe + (half - 1);
        const float* const wIm = passTwiddleIm + (half - 1);

        for (int start = 0; start < n; start += len)
        {
            float* const aRe = re + start;
            float* const aIm = im + start;
            float* const bRe = re + start + half;
            float* const bIm = im + start + half;
            for (int k = 0; k < half; k += splitPassesAvx2MinHalf)
            {
                const __m256 cRe = _mm256_loadu_ps (wRe + k);
                const __m256 cIm = _mm256_loadu_ps (wIm + k);
                const __m256 xRe = _mm256_loadu_ps (bRe + k);
                const __m256 xIm = _mm256_loadu_ps (bIm + k);
                const __m256 yRe = _mm256_loadu_ps (aRe + k);
                const __m256 yIm = _mm256_loadu_ps (aIm + k);
                __m256 tRe, tIm;
                // Both inputs are loaded before either store, so the in-place update of a and b
                // reads only old values.
                twiddle (cRe, cIm, xRe, xIm, tRe, tIm);
                _mm256_storeu_ps (bRe + k, _mm256_sub_ps (yRe, tRe));
                _mm256_storeu_ps (bIm + k, _mm256_sub_ps (yIm, tIm));
                _mm256_storeu_ps (aRe + k, _mm256_add_ps (yRe, tRe));
                _mm256_storeu_ps (aIm + k, _mm256_add_ps (yIm, tIm));
            }
        }
    }
}

PLIX_TARGET_AVX2 int magnitudesAvx2 (const float* re, const float* im, float* output, int count)
{
    int k = 0;
    // Only whole groups of four are done. For count 10 it writes output[0..7] and returns 8.
    for (; k + doubleLanes <= count; k += doubleLanes)
    {
        // Squares and the square root are taken in double, and the result is rounded to float only
        // once, at the store.
        const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (re + k));
        const __m256d y = _mm256_cvtps_pd (_mm_loadu_ps (im + k));
        const __m256d m = _mm256_sqrt_pd (_mm256_add_pd (_mm256_mul_pd (x, x), _mm256_mul_pd (y, y)));
        _mm_storeu_ps (output + k, _mm256_cvtpd_ps (m));
    }
    return k;
}

} // namespace plix

#else

namespace plix
{
// Never called off x86: cpuHasAvx2() is false there.
void firstPassesAvx2 (const float*, const int32_t*, float*, float*, int, const float*, const float*) {}
void splitPassesAvx2 (float*, float*, int, int, const float*, const float*) {}
// Returning 0 tells the caller that no magnitudes were written.
int magnitudesAvx2 (const float*, const float*, float*, int) { return 0; }
} // namespace plix

#endif
