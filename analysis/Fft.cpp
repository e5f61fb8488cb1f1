#include "analysis/Fft.h"

#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix
{
namespace
{
constexpr double minusTwoPi = -6.283185307179586;
}

Fft::Fft (int order)
    : size (int32_t { 1 } << order)
{
    const int n = size;
    const int halfSize = n / 2;

    twiddles.resize (static_cast<size_t> (halfSize));
    for (int i = 0; i < halfSize; ++i)
    {
        const double theta = (static_cast<double> (i) * minusTwoPi) / static_cast<double> (n);
        twiddles[static_cast<size_t> (i)] = Complex (static_cast<float> (std::cos (theta)),
                                                     static_cast<float> (std::sin (theta)));
    }

    bitReverse.resize (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        int32_t r = 0;
        for (int j = 0; j < order; ++j)
            if ((i >> j) & 1)
                r |= int32_t { 1 } << (order - 1 - j);
        bitReverse[static_cast<size_t> (i)] = r;
    }

    work.assign (static_cast<size_t> (n), Complex (0.0f, 0.0f));

    // Pass with half-length h uses twiddles[k * (N / 2h)], k < h; stored at offset h - 1.
    passTwiddleRe.resize (static_cast<size_t> (n > 1 ? n - 1 : 0));
    passTwiddleIm.resize (passTwiddleRe.size());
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
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // std::complex arrays may be addressed as interleaved (re, im) floats.
    float* const d = reinterpret_cast<float*> (data);

    for (int half = 1; half < n; half *= 2)
    {
        const int len = 2 * half;
        const float* const wRe = passTwiddleRe.data() + (half - 1);
        const float* const wIm = passTwiddleIm.data() + (half - 1);

        for (int start = 0; start < n; start += len)
        {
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

                const __m128 aRe = _mm_shuffle_ps (a01, a23, _MM_SHUFFLE (2, 0, 2, 0));
                const __m128 aIm = _mm_shuffle_ps (a01, a23, _MM_SHUFFLE (3, 1, 3, 1));
                const __m128 bRe = _mm_shuffle_ps (b01, b23, _MM_SHUFFLE (2, 0, 2, 0));
                const __m128 bIm = _mm_shuffle_ps (b01, b23, _MM_SHUFFLE (3, 1, 3, 1));
                const __m128 cRe = _mm_loadu_ps (wRe + k);
                const __m128 cIm = _mm_loadu_ps (wIm + k);

                const __m128 tRe = _mm_sub_ps (_mm_mul_ps (cRe, bRe), _mm_mul_ps (cIm, bIm));
                const __m128 tIm = _mm_add_ps (_mm_mul_ps (cRe, bIm), _mm_mul_ps (cIm, bRe));

                const __m128 lowRe = _mm_sub_ps (aRe, tRe);
                const __m128 lowIm = _mm_sub_ps (aIm, tIm);
                const __m128 highRe = _mm_add_ps (aRe, tRe);
                const __m128 highIm = _mm_add_ps (aIm, tIm);

                _mm_storeu_ps (b + 2 * k, _mm_unpacklo_ps (lowRe, lowIm));
                _mm_storeu_ps (b + 2 * k + 4, _mm_unpackhi_ps (lowRe, lowIm));
                _mm_storeu_ps (a + 2 * k, _mm_unpacklo_ps (highRe, highIm));
                _mm_storeu_ps (a + 2 * k + 4, _mm_unpackhi_ps (highRe, highIm));
            }
#endif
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

void Fft::computeMagnitudes (const float* input, float* output)
{
    const int n = size;
    for (int i = 0; i < n; ++i)
        work[static_cast<size_t> (i)] = Complex (input[i], 0.0f);

    transform (work.data());

    const float* const d = reinterpret_cast<const float*> (work.data());
    for (int k = 0; k <= n / 2; ++k)
    {
        const double re = d[2 * k];
        const double im = d[2 * k + 1];
        output[k] = static_cast<float> (std::sqrt (re * re + im * im));
    }
}

} // namespace plix
