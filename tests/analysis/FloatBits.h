#pragma once

// Bit patterns of floats, for comparisons that tell NaN payloads and the signs of zero apart.

#include <cstdint>
#include <cstring>
#include <vector>

namespace plix
{

inline float fromBits (uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

inline uint32_t toBits (float f)
{
    uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

inline std::vector<uint32_t> bitsOf (const std::vector<float>& v)
{
    std::vector<uint32_t> bits (v.size());
    std::memcpy (bits.data(), v.data(), v.size() * sizeof (float));
    return bits;
}

} // namespace plix
