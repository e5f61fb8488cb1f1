// The scalar form of the engine's log1p: the fdlibm algorithm that glibc 2.36 builds for x86-64
// (sysdeps/ieee754/flt-32/s_log1pf.c), transcribed with its branches, one float operation after the
// other in the library's order. Log1pAvx2.cpp computes the same branches eight lanes at a time and
// blends them; each operation rounds once in both (no fused multiply-add), so the two forms give the
// same bits, and neither depends on the C library that the program runs with. Only the library's
// errno and exception flags are not reproduced.

#include "analysis/Log1p.h"

#include "analysis/CpuPath.h"
#include "analysis/Log1pConstants.h"

#include <cmath>
#include <cstring>

namespace plix
{
namespace
{
using namespace log1pconst;

inline int32_t bitsOf (float x)
{
    int32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline float floatOf (int32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

inline float log1pOne (float x)
{
    const int32_t hx = bitsOf (x);
    const int32_t ax = hx & absMask;

    float f = 0.0f;
    float c = 0.0f;
    int32_t k = 1;
    int32_t hu = 0;

    if (hx < sqrt2MinusOneBits)
    {
        if (ax >= oneBits)
        {
            if (x == -1.0f)
                return -HUGE_VALF;
            const float xMinusX = x - x;
            return xMinusX / xMinusX;
        }
        if (ax < tinyBits)
            return ax < negligibleBits ? x : x - (x * x) * 0.5f;
        if (hx > 0 || hx <= sqrtHalfMinusOneBits)
        {
            k = 0;
            f = x;
            hu = 1;
        }
    }
    else if (hx >= infinityBits)
    {
        return x + x;
    }

    if (k != 0)
    {
        float u;
        if (hx < hugeBits)
        {
            u = 1.0f + x;
            hu = bitsOf (u);
            k = (hu >> mantissaBits) - exponentBias;
            c = k > 0 ? 1.0f - (u - x) : x - (u - 1.0f);
            c = c / u;
        }
        else
        {
            u = x;
            hu = bitsOf (u);
            k = (hu >> mantissaBits) - exponentBias;
            c = 0.0f;
        }
        hu &= mantissaMask;
        if (hu < sqrt2MantissaBits)
        {
            u = floatOf (hu | oneBits);
        }
        else
        {
            k += 1;
            u = floatOf (hu | halfBits);
            hu = (hiddenBit - hu) >> smallMantissaShift;
        }
        f = u - 1.0f;
    }

    const float hfsq = (0.5f * f) * f;
    const float kf = static_cast<float> (k);
    if (hu == 0) // |f| < 2^-20
    {
        if (f == 0.0f)
            return k == 0 ? 0.0f : kf * floatOf (ln2HiBits) + (c + kf * floatOf (ln2LoBits));
        const float r = hfsq * (1.0f - floatOf (twoThirdsBits) * f);
        return k == 0 ? f - r : kf * floatOf (ln2HiBits) - ((r - (kf * floatOf (ln2LoBits) + c)) - f);
    }

    const float s = f / (2.0f + f);
    const float z = s * s;
    float poly = floatOf (lpBits[polyTerms - 1]);
    for (int i = polyTerms - 2; i >= 0; --i)
        poly = floatOf (lpBits[i]) + z * poly;
    const float r = z * poly;
    if (k == 0)
        return f - (hfsq - s * (hfsq + r));
    return kf * floatOf (ln2HiBits) - ((hfsq - (s * (hfsq + r) + (kf * floatOf (ln2LoBits) + c))) - f);
}
} // namespace

void log1pArrayScalar (const float* x, float* y, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        y[i] = log1pOne (x[i]);
}

void log1pArray (const float* x, float* y, size_t count)
{
    if (activeCpuPath() == CpuPath::avx2)
        log1pArrayAvx2 (x, y, count);
    else
        log1pArrayScalar (x, y, count);
}

} // namespace plix
