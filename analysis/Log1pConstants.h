#pragma once

// The constants of the engine's single-precision log1p, shared by its scalar and its eight-lane form
// (Log1p.cpp, Log1pAvx2.cpp). They are those of the fdlibm algorithm that glibc 2.36 builds for
// x86-64 (sysdeps/ieee754/flt-32/s_log1pf.c), as float bit patterns; the thresholds compare the
// argument's own bit pattern as a signed 32-bit integer, as that code does.

#include <cstdint>

namespace plix::log1pconst
{

constexpr int32_t ln2HiBits = 0x3f317180;
constexpr int32_t ln2LoBits = 0x3717f7d1;
constexpr int32_t twoThirdsBits = 0x3f2aaaab; // 0.66666666666666666f of the short series
// The polynomial in s^2, lowest order first.
constexpr int polyTerms = 7;
constexpr int32_t lpBits[polyTerms] = { 0x3f2aaaab, 0x3ecccccd, 0x3e924925, 0x3e638e29,
                                        0x3e3a3325, 0x3e1cd04f, 0x3e178897 };

// Thresholds of the branches.
constexpr int32_t sqrt2MinusOneBits = 0x3ed413d7;  // x < 0.41422: small-argument branches
constexpr int32_t oneBits = 0x3f800000;            // |x| >= 1 there: x <= -1
constexpr int32_t tinyBits = 0x31000000;           // |x| < 2^-29
constexpr int32_t negligibleBits = 0x24800000;     // |x| < 2^-54: the result is x
constexpr int32_t sqrtHalfMinusOneBits = static_cast<int32_t> (0xbe95f61fu); // x >= -0.2929 there: no reduction
constexpr int32_t infinityBits = 0x7f800000;
constexpr int32_t hugeBits = 0x5a000000;           // x >= 2^53: 1 + x is x
constexpr int32_t absMask = 0x7fffffff;

// Reduction of 1 + x to 2^k * u.
constexpr int32_t mantissaMask = 0x007fffff;
constexpr int32_t sqrt2MantissaBits = 0x3504f7;    // u's mantissa at sqrt 2
constexpr int32_t halfBits = 0x3f000000;
constexpr int32_t exponentBias = 127;
constexpr int mantissaBits = 23;
constexpr int32_t hiddenBit = 0x00800000;
constexpr int smallMantissaShift = 2;              // hu that stands for "|f| < 2^-20" once u is halved

} // namespace plix::log1pconst
