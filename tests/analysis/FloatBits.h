#pragma once

// Bit patterns of floats, for comparisons that tell NaN payloads and the signs of zero apart.

#include <cstddef>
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

// FNV-1a taken a 32-bit word at a time over bit patterns: a digest of results that pins them to a
// reference recorded elsewhere.
constexpr uint64_t bitsDigestStart = 0xcbf29ce484222325ull;

inline uint64_t bitsDigest (uint64_t digest, const float* values, size_t count)
{
    constexpr uint64_t fnvPrime = 0x100000001b3ull;
    for (size_t i = 0; i < count; ++i)
    {
        digest ^= toBits (values[i]);
        digest *= fnvPrime;
    }
    return digest;
}

} // namespace plix
