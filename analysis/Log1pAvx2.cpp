// The eight-lane form of the engine's log1p (Log1p.cpp has the scalar form, with the same branches
// and constants): the fdlibm algorithm that glibc 2.36 builds for x86-64 from
// sysdeps/ieee754/flt-32/s_log1pf.c. Every lane computes each branch's float operations in the
// library's order and the lane's branch result is blended in; without fused multiply-add
// (-ffp-contract=off) each operation rounds once, exactly as in the scalar form.

#include "analysis/Log1p.h"

#include "analysis/CpuPath.h"
#include "analysis/Log1pConstants.h"

#include <cmath>

#if PLIX_AVX2_PATH
#include <immintrin.h>
#endif

namespace plix
{
#if PLIX_AVX2_PATH

namespace
{
using namespace log1pconst;

constexpr size_t lanes = 8;

PLIX_TARGET_AVX2 inline __m256 floatBits (int bits) { return _mm256_castsi256_ps (_mm256_set1_epi32 (bits)); }
PLIX_TARGET_AVX2 inline __m256i lessThan (__m256i a, int b) { return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (b), a); }
PLIX_TARGET_AVX2 inline __m256i atLeast (__m256i a, int b) { return _mm256_cmpgt_epi32 (a, _mm256_set1_epi32 (b - 1)); }
PLIX_TARGET_AVX2 inline __m256 select (__m256i mask, __m256 ifTrue, __m256 ifFalse)
{
    return _mm256_blendv_ps (ifFalse, ifTrue, _mm256_castsi256_ps (mask));
}
PLIX_TARGET_AVX2 inline __m256i select (__m256i mask, __m256i ifTrue, __m256i ifFalse)
{
    return _mm256_blendv_epi8 (ifFalse, ifTrue, mask);
}

PLIX_TARGET_AVX2 __m256 log1p8 (__m256 x)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256i hx = _mm256_castps_si256 (x);
    const __m256i ax = _mm256_and_si256 (hx, _mm256_set1_epi32 (absMask));

    // The library's early returns, as lane masks.
    const __m256i small = lessThan (hx, sqrt2MinusOneBits);
    const __m256i atMostMinusOne = _mm256_and_si256 (small, atLeast (ax, oneBits));
    const __m256i tiny = _mm256_and_si256 (small, lessThan (ax, tinyBits));
    const __m256i notFinite = atLeast (hx, infinityBits);
    const __m256i kZero = _mm256_and_si256 (small, _mm256_or_si256 (_mm256_cmpgt_epi32 (hx, _mm256_setzero_si256()),
                                                                     lessThan (hx, sqrtHalfMinusOneBits + 1)));

    // k != 0: reduce 1 + x to 2^k * u with sqrt(2)/2 <= u < sqrt(2), c the rounding error of 1 + x over u.
    const __m256i huge = atLeast (hx, hugeBits);
    const __m256 sum = _mm256_add_ps (one, x);
    const __m256i sumExponent = _mm256_sub_epi32 (_mm256_srai_epi32 (_mm256_castps_si256 (sum), mantissaBits),
                                                  _mm256_set1_epi32 (exponentBias));
    const __m256 cAbove = _mm256_sub_ps (one, _mm256_sub_ps (sum, x));
    const __m256 cBelow = _mm256_sub_ps (x, _mm256_sub_ps (sum, one));
    const __m256 cSum = _mm256_div_ps (select (_mm256_cmpgt_epi32 (sumExponent, _mm256_setzero_si256()), cAbove, cBelow), sum);

    const __m256 u = select (huge, x, sum);
    __m256i hu = _mm256_castps_si256 (u);
    __m256i k = _mm256_sub_epi32 (_mm256_srai_epi32 (hu, mantissaBits), _mm256_set1_epi32 (exponentBias));
    __m256 c = select (huge, zero, cSum);

    hu = _mm256_and_si256 (hu, _mm256_set1_epi32 (mantissaMask));
    const __m256i halve = atLeast (hu, sqrt2MantissaBits);
    const __m256 normalised = _mm256_castsi256_ps (
        _mm256_or_si256 (hu, select (halve, _mm256_set1_epi32 (halfBits), _mm256_set1_epi32 (oneBits))));
    k = _mm256_sub_epi32 (k, halve); // the mask is -1 where u was halved
    hu = select (halve, _mm256_srai_epi32 (_mm256_sub_epi32 (_mm256_set1_epi32 (hiddenBit), hu), smallMantissaShift), hu);
    __m256 f = _mm256_sub_ps (normalised, one);

    // k = 0: f is x itself.
    f = select (kZero, x, f);
    k = select (kZero, _mm256_setzero_si256(), k);
    hu = select (kZero, _mm256_set1_epi32 (1), hu);
    c = select (kZero, zero, c);

    const __m256 hfsq = _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (0.5f), f), f);
    const __m256 kf = _mm256_cvtepi32_ps (k);
    const __m256 kLnHi = _mm256_mul_ps (kf, floatBits (ln2HiBits));
    const __m256 kLnLo = _mm256_mul_ps (kf, floatBits (ln2LoBits));
    const __m256i kIsZero = _mm256_cmpeq_epi32 (k, _mm256_setzero_si256());

    // hu == 0, f == 0: k ln2 + c.
    const __m256 exactPower = select (kIsZero, zero, _mm256_add_ps (kLnHi, _mm256_add_ps (c, kLnLo)));

    // hu == 0, |f| < 2^-20: a short series.
    const __m256 r0 = _mm256_mul_ps (hfsq, _mm256_sub_ps (one, _mm256_mul_ps (floatBits (twoThirdsBits), f)));
    const __m256 shortSeries = select (kIsZero, _mm256_sub_ps (f, r0),
                                       _mm256_sub_ps (kLnHi, _mm256_sub_ps (_mm256_sub_ps (r0, _mm256_add_ps (kLnLo, c)), f)));

    // Otherwise: s = f / (2 + f) and the polynomial in s^2.
    const __m256 s = _mm256_div_ps (f, _mm256_add_ps (_mm256_set1_ps (2.0f), f));
    const __m256 z = _mm256_mul_ps (s, s);
    __m256 poly = floatBits (lpBits[polyTerms - 1]);
    for (int i = polyTerms - 2; i >= 0; --i)
        poly = _mm256_add_ps (floatBits (lpBits[i]), _mm256_mul_ps (z, poly));
    const __m256 r = _mm256_mul_ps (z, poly);
    const __m256 sTerm = _mm256_mul_ps (s, _mm256_add_ps (hfsq, r));
    const __m256 series = select (kIsZero, _mm256_sub_ps (f, _mm256_sub_ps (hfsq, sTerm)),
                                  _mm256_sub_ps (kLnHi, _mm256_sub_ps (_mm256_sub_ps (hfsq, _mm256_add_ps (sTerm, _mm256_add_ps (kLnLo, c))), f)));

    const __m256i huIsZero = _mm256_cmpeq_epi32 (hu, _mm256_setzero_si256());
    const __m256i fIsZero = _mm256_castps_si256 (_mm256_cmp_ps (f, zero, _CMP_EQ_OQ));
    __m256 result = select (huIsZero, select (fIsZero, exactPower, shortSeries), series);

    // The early returns, in the library's order of precedence (the masks do not overlap).
    result = select (notFinite, _mm256_add_ps (x, x), result);
    const __m256 tinyResult = select (lessThan (ax, negligibleBits), x,
                                      _mm256_sub_ps (x, _mm256_mul_ps (_mm256_mul_ps (x, x), _mm256_set1_ps (0.5f))));
    result = select (tiny, tinyResult, result);
    const __m256 xMinusX = _mm256_sub_ps (x, x);
    const __m256 poleOrNan = select (_mm256_castps_si256 (_mm256_cmp_ps (x, _mm256_set1_ps (-1.0f), _CMP_EQ_OQ)),
                                     _mm256_set1_ps (-HUGE_VALF), _mm256_div_ps (xMinusX, xMinusX));
    return select (atMostMinusOne, poleOrNan, result);
}
} // namespace

PLIX_TARGET_AVX2 void log1pArrayAvx2 (const float* x, float* y, size_t count)
{
    size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        _mm256_storeu_ps (y + i, log1p8 (_mm256_loadu_ps (x + i)));

    // The last values through the same lanes, padded with zeros.
    if (i < count)
    {
        float in[lanes] = {};
        float out[lanes];
        for (size_t j = 0; j < count - i; ++j)
            in[j] = x[i + j];
        _mm256_storeu_ps (out, log1p8 (_mm256_loadu_ps (in)));
        for (size_t j = 0; j < count - i; ++j)
            y[i + j] = out[j];
    }
}

#else

void log1pArrayAvx2 (const float* x, float* y, size_t count) { log1pArrayScalar (x, y, count); }

#endif

} // namespace plix
