/*
 * Computes a radix-2 decimation-in-time FFT of one power-of-two size. The constructor builds all
 * per-size tables once: the twiddles, the bit-reverse permutation, a work buffer and a contiguous
 * copy of each pass's twiddles. transform works in place on interleaved complex values, running
 * four butterflies per step under SSE2 and finishing with a scalar tail. computeMagnitudes handles
 * real input. It loads the input in bit-reversed order into split real and imaginary arrays inside
 * the member work buffer, runs the first two passes fused (or in an AVX2 kernel), runs the
 * remaining passes, and then writes the bin magnitudes. Because it uses work as scratch, calls on
 * one object share that buffer.
 */
#include "analysis/Fft.h"

#include "analysis/CpuPath.h"
#include "analysis/EngineMath.h"
#include "analysis/FftAvx2.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix
{
// For example, order 14 gives size 16384.
Fft::Fft (int order)
    : size (int32_t { 1 } << order)
{
    const int n = size;
    const int halfSize = n / 2;

    twiddles.resize (static_cast<size_t> (halfSize));
    for (int i = 0; i < halfSize; ++i)
    {
        // The negative angle makes this the forward transform. For n = 8 and i = 1, theta = -pi/4,
        // giving the twiddle (0.7071, -0.7071).
        const double theta = (static_cast<double> (i) * -twoPi) / static_cast<double> (n);
        twiddles[static_cast<size_t> (i)] = Complex (static_cast<float> (std::cos (theta)),
                                                     static_cast<float> (std::sin (theta)));
    }

    bitReverse.resize (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        // r is i with its order low bits reversed. With order 3, i = 1 (001) maps to 4 (100), and
        // i = 6 (110) maps to 3 (011).
        int32_t r = 0;
        for (int j = 0; j < order; ++j)
            if ((i >> j) & 1)
                r |= int32_t { 1 } << (order - 1 - j);
        bitReverse[static_cast<size_t> (i)] = r;
    }

    // n complex values give 2n floats, which is room for computeMagnitudes' separate real and
    // imaginary halves.
    work.assign (static_cast<size_t> (n), Complex (0.0f, 0.0f));

    // Pass with half-length h uses twiddles[k * (N / 2h)], k < h; stored at offset h - 1.
    passTwiddleRe.resize (static_cast<size_t> (n > 1 ? n - 1 : 0));
    passTwiddleIm.resize (passTwiddleRe.size());
    // The passes take 1 + 2 + ... + n/2 = n - 1 entries in total. For n = 8, half 1 stores
    // twiddles[0] at offset 0, half 2 stores twiddles[0] and [2] at offsets 1 and 2, and half 4
    // stores twiddles[0..3] at offsets 3 to 6.
    for (int half = 1; half < n; half *= 2)
    {
        const int step = n / (2 * half);
        for (int k = 0; k < half; ++k)
        {
            const Complex w = twiddles[static_cast<size_t> (k * step)];
            passTwiddleRe[static_cast<size_t> (half - 1 + k)] = w.real();
            passTwiddleIm[static_cast<size_t> (half - 1 + k)] = w.imag();
        }
    }
}

void Fft::transform (Complex* data) const
{
    const int n = size;

    for (int i = 0; i < n; ++i)
    {
        const int j = bitReverse[static_cast<size_t> (i)];
        // Swapping only when i < j exchanges each pair once. Swapping again at j would undo the
        // permutation.
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // std::complex arrays may be addressed as interleaved (re, im) floats.
    float* const d = reinterpret_cast<float*> (data);

    // Each pass merges pairs of transforms of length half into transforms of length 2 * half,
    // until one transform covers all n values.
    for (int half = 1; half < n; half *= 2)
    {
        const int len = 2 * half;
        const float* const wRe = passTwiddleRe.data() + (half - 1);
        const float* const wIm = passTwiddleIm.data() + (half - 1);

        for (int start = 0; start < n; start += len)
        {
            // Offsets are doubled because each complex value takes two floats. a is the upper
            // input of each butterfly and b the lower.
            float* const a = d + 2 * start;
            float* const b = d + 2 * (start + half);
            int k = 0;

#if defined(__SSE2__)
            // Four butterflies at a time; each lane does exactly the scalar operations.
            for (; k + 4 <= half; k += 4)
            {
                const __m128 a01 = _mm_loadu_ps (a + 2 * k);
                const __m128 a23 = _mm_loadu_ps (a + 2 * k + 4);
                const __m128 b01 = _mm_loadu_ps (b + 2 * k);
                const __m128 b23 = _mm_loadu_ps (b + 2 * k + 4);

                // Shuffle (2,0,2,0) takes floats 0 and 2 of each pair of registers, which are the
                // real parts of four values; (3,1,3,1) takes the imaginary parts.
                const __m128 aRe = _mm_shuffle_ps (a01, a23, _MM_SHUFFLE (2, 0, 2, 0));
                const __m128 aIm = _mm_shuffle_ps (a01, a23, _MM_SHUFFLE (3, 1, 3, 1));
                const __m128 bRe = _mm_shuffle_ps (b01, b23, _MM_SHUFFLE (2, 0, 2, 0));
                const __m128 bIm = _mm_shuffle_ps (b01, b23, _MM_SHUFFLE (3, 1, 3, 1));
                const __m128 cRe = _mm_loadu_ps (wRe + k);
                const __m128 cIm = _mm_loadu_ps (wIm + k);

                // This is the complex product t = w * b, the same expression the scalar loop
                // computes.
                const __m128 tRe = _mm_sub_ps (_mm_mul_ps (cRe, bRe), _mm_mul_ps (cIm, bIm));
                const __m128 tIm = _mm_add_ps (_mm_mul_ps (cRe, bIm), _mm_mul_ps (cIm, bRe));

                const __m128 lowRe = _mm_sub_ps (aRe, tRe);
                const __m128 lowIm = _mm_sub_ps (aIm, tIm);
                const __m128 highRe = _mm_add_ps (aRe, tRe);
                const __m128 highIm = _mm_add_ps (aIm, tIm);

                // unpacklo and unpackhi interleave the results back to re, im pairs: lo holds
                // values 0 and 1, hi holds values 2 and 3.
                _mm_storeu_ps (b + 2 * k, _mm_unpacklo_ps (lowRe, lowIm));
                _mm_storeu_ps (b + 2 * k + 4, _mm_unpackhi_ps (lowRe, lowIm));
                _mm_storeu_ps (a + 2 * k, _mm_unpacklo_ps (highRe, highIm));
                _mm_storeu_ps (a + 2 * k + 4, _mm_unpackhi_ps (highRe, highIm));
            }
#endif
            // Halves are powers of two, so with SSE2 this tail runs only for the passes with half
            // 1 and 2; without SSE2 it runs every butterfly.
            for (; k < half; ++k)
            {
                const float cRe = wRe[k], cIm = wIm[k];
                const float bRe = b[2 * k], bIm = b[2 * k + 1];
                const float aRe = a[2 * k], aIm = a[2 * k + 1];
                const float tRe = cRe * bRe - cIm * bIm;
                const float tIm = cRe * bIm + cIm * bRe;
                b[2 * k] = aRe - tRe;
                b[2 * k + 1] = aIm - tIm;
                a[2 * k] = aRe + tRe;
                a[2 * k + 1] = aIm + tIm;
            }
        }
    }
}

// This applies the same butterflies as transform on separate re and im arrays. firstHalf must be a
// power of two so that half - 1 lands on its pass's twiddles.
void Fft::splitPasses (float* re, float* im, int firstHalf, int endHalf) const
{
    const int n = size;
    for (int half = firstHalf; half < endHalf; half *= 2)
    {
        const int len = 2 * half;
        const float* const wRe = passTwiddleRe.data() + (half - 1);
        const float* const wIm = passTwiddleIm.data() + (half - 1);

        for (int start = 0; start < n; start += len)
        {
            float* const aRe = re + start;
            float* const aIm = im + start;
            float* const bRe = re + start + half;
            float* const bIm = im + start + half;
            int k = 0;
#if defined(__SSE2__)
            for (; k + 4 <= half; k += 4)
            {
                const __m128 cRe = _mm_loadu_ps (wRe + k);
                const __m128 cIm = _mm_loadu_ps (wIm + k);
                const __m128 xRe = _mm_loadu_ps (bRe + k);
                const __m128 xIm = _mm_loadu_ps (bIm + k);
                const __m128 yRe = _mm_loadu_ps (aRe + k);
                const __m128 yIm = _mm_loadu_ps (aIm + k);
                const __m128 tRe = _mm_sub_ps (_mm_mul_ps (cRe, xRe), _mm_mul_ps (cIm, xIm));
                const __m128 tIm = _mm_add_ps (_mm_mul_ps (cRe, xIm), _mm_mul_ps (cIm, xRe));
                _mm_storeu_ps (bRe + k, _mm_sub_ps (yRe, tRe));
                _mm_storeu_ps (bIm + k, _mm_sub_ps (yIm, tIm));
                _mm_storeu_ps (aRe + k, _mm_add_ps (yRe, tRe));
                _mm_storeu_ps (aIm + k, _mm_add_ps (yIm, tIm));
            }
#endif
            for (; k < half; ++k)
            {
                const float cRe = wRe[k], cIm = wIm[k];
                const float tRe = cRe * bRe[k] - cIm * bIm[k];
                const float tIm = cRe * bIm[k] + cIm * bRe[k];
                const float yRe = aRe[k], yIm = aIm[k];
                bRe[k] = yRe - tRe;
                bIm[k] = yIm - tIm;
                aRe[k] = yRe + tRe;
                aIm[k] = yIm + tIm;
            }
        }
    }
}

void Fft::computeMagnitudes (const float* input, float* output)
{
    const int n = size;

    // The work buffer holds the real parts in its first half and the imaginary parts in
    // its second: the same butterflies as transform(), without interleaving shuffles.
    float* const re = reinterpret_cast<float*> (work.data());
    float* const im = re + n;

    // The path is read on each call, so a selectCpuPath change applies from the next call on.
    const bool avx2 = activeCpuPath() == CpuPath::avx2;
    int firstHalf = 1;
    // When it runs, the AVX2 kernel does the bit-reversed load and the passes with half 1 and 2,
    // so the remaining passes resume at half 4.
    if (avx2 && n % firstPassesAvx2Values == 0)
    {
        firstPassesAvx2 (input, bitReverse.data(), re, im, n, passTwiddleRe.data(), passTwiddleIm.data());
        firstHalf = 4;
    }
    else
    {
        // Loading in bit-reversed order is the permutation step (the reversal is its own inverse).
        const int32_t* const br = bitReverse.data();
        for (int i = 0; i < n; ++i)
            re[i] = input[br[i]];
        // The input is real, so every imaginary part starts at zero.
        std::fill (im, im + n, 0.0f);

        // For sizes 1 and 2 the fusion is skipped, firstHalf stays 1, and splitPasses runs every
        // pass.
        if (n >= 4)
        {
            // The first two passes fused, per block of four values.
            const float w1Re = passTwiddleRe[0], w1Im = passTwiddleIm[0];
            // These are the same table entries the unfused passes would read, so each value goes
            // through the same multiplications and additions.
            const float w20Re = passTwiddleRe[1], w20Im = passTwiddleIm[1];
            const float w21Re = passTwiddleRe[2], w21Im = passTwiddleIm[2];
            for (int s = 0; s < n; s += 4)
            {
                // The first pass pairs values (0,1) and (2,3) with w1. The second pairs (0,2) with
                // w20 and (1,3) with w21, writing the sums to slots 0 and 1 and the differences to
                // slots 2 and 3.
                float r0 = re[s], r1 = re[s + 1], r2 = re[s + 2], r3 = re[s + 3];
                float i0 = im[s], i1 = im[s + 1], i2 = im[s + 2], i3 = im[s + 3];

                float tRe = w1Re * r1 - w1Im * i1;
                float tIm = w1Re * i1 + w1Im * r1;
                r1 = r0 - tRe; i1 = i0 - tIm;
                r0 = r0 + tRe; i0 = i0 + tIm;
                tRe = w1Re * r3 - w1Im * i3;
                tIm = w1Re * i3 + w1Im * r3;
                r3 = r2 - tRe; i3 = i2 - tIm;
                r2 = r2 + tRe; i2 = i2 + tIm;

                tRe = w20Re * r2 - w20Im * i2;
                tIm = w20Re * i2 + w20Im * r2;
                re[s + 2] = r0 - tRe; im[s + 2] = i0 - tIm;
                re[s] = r0 + tRe; im[s] = i0 + tIm;
                tRe = w21Re * r3 - w21Im * i3;
                tIm = w21Re * i3 + w21Im * r3;
                re[s + 3] = r1 - tRe; im[s + 3] = i1 - tIm;
                re[s + 1] = r1 + tRe; im[s + 1] = i1 + tIm;
            }
            firstHalf = 4;
        }
    }
    if (avx2)
    {
        const int wideHalf = std::max (firstHalf, splitPassesAvx2MinHalf);
        // The narrower passes, from firstHalf up to wideHalf or n if that is smaller, run in the
        // SSE2 or scalar code, and splitPassesAvx2 starts at wideHalf.
        splitPasses (re, im, firstHalf, std::min (wideHalf, n));
        splitPassesAvx2 (re, im, n, wideHalf, passTwiddleRe.data(), passTwiddleIm.data());
    }
    else
    {
        splitPasses (re, im, firstHalf, n);
    }

    // Magnitudes as a float hypotenuse: squares and sum in double, then rounded once.
    const int numBins = n / 2 + 1;
    // magnitudesAvx2 returns how many bins it wrote; the SSE2 and scalar loops finish the rest
    // from that index.
    int k = avx2 ? magnitudesAvx2 (re, im, output, numBins) : 0;
#if defined(__SSE2__)
    for (; k + 2 <= numBins; k += 2)
    {
        // Each load reads two floats (64 bits) and widens them to two doubles.
        const __m128d x = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (re + k))));
        const __m128d y = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (im + k))));
        const __m128d m = _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (x, x), _mm_mul_pd (y, y)));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (output + k), _mm_castps_si128 (_mm_cvtpd_ps (m)));
    }
#endif
    for (; k < numBins; ++k)
    {
        const double x = re[k];
        const double y = im[k];
        // A float component squared can exceed the float range but not the double range, so the
        // sum is formed in double and rounded to float once.
        output[k] = static_cast<float> (std::sqrt (x * x + y * y));
    }
}

} // namespace plix
