#include "analysis/CpuPath.h"
#include "analysis/Log1p.h"

#include "FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

namespace plix
{
namespace
{
constexpr uint32_t mantissasPerExponent = 8192;
constexpr uint32_t mantissaRange = uint32_t { 1 } << 23;

// Both signs, every exponent (zeros, subnormals, inf and NaNs included), and per exponent the ends of the
// mantissa range plus a stride through it that starts elsewhere for each exponent.
std::vector<float> sampleOfAllExponents()
{
    std::vector<float> x;
    for (uint32_t sign = 0; sign < 2; ++sign)
    {
        for (uint32_t exponent = 0; exponent < 256; ++exponent)
        {
            const uint32_t base = (sign << 31) | (exponent << 23);
            for (const uint32_t m : { 0u, 1u, 2u, mantissaRange - 2, mantissaRange - 1 })
                x.push_back (fromBits (base | m));
            const uint32_t step = mantissaRange / mantissasPerExponent;
            for (uint32_t i = 0; i < mantissasPerExponent; ++i)
                x.push_back (fromBits (base | ((i * step + exponent * 977u) % mantissaRange)));
        }
    }
    return x;
}

// The values at and around every threshold of the algorithm, and the named edge cases.
std::vector<float> edgeCases()
{
    std::vector<float> x { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), fromBits (0x007fffff),
                           std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::signaling_NaN(),
                           -std::numeric_limits<float>::quiet_NaN(), fromBits (0x7fc12345), fromBits (0x7f800001),
                           -1.0f, std::nextafter (-1.0f, 0.0f), std::nextafter (-1.0f, -2.0f), -2.0f,
                           -std::numeric_limits<float>::max(), 1.0f, 100.0f, 1e-30f };
    for (const uint32_t threshold : { 0x3ed413d7u, 0xbe95f61fu, 0x31000000u, 0xb1000000u, 0x24800000u, 0xa4800000u,
                                      0x5a000000u, 0x3f800000u, 0x3f3504f7u, 0x3eb504f7u, 0x4b000000u })
        for (uint32_t d = 0; d < 5; ++d)
        {
            x.push_back (fromBits (threshold + d));
            x.push_back (fromBits (threshold - 1 - d));
        }
    return x;
}

// Compares bit patterns, NaN payloads included, and describes the first mismatches.
std::string mismatchesBetween (const std::vector<float>& x, const std::vector<float>& expected, const char* expectedName,
                               const std::vector<float>& actual, const char* actualName)
{
    std::ostringstream report;
    size_t count = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (toBits (expected[i]) == toBits (actual[i]))
            continue;
        if (count < 10)
            report << std::hexfloat << "  x = " << x[i] << " (0x" << std::hex << toBits (x[i]) << "): " << expectedName
                   << " " << std::hexfloat << expected[i] << ", " << actualName << " " << actual[i] << "\n";
        ++count;
    }
    if (count == 0)
        return {};
    return std::to_string (count) + " of " + std::to_string (x.size()) + " values differ:\n" + report.str();
}

std::vector<float> scalarOf (const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    log1pArrayScalar (x.data(), y.data(), x.size());
    return y;
}

void expectBothPathsAgree (const std::vector<float>& x)
{
    if (! cpuHasAvx2())
        GTEST_SKIP() << "this CPU has no AVX2: only the scalar form runs here";

    std::vector<float> vector (x.size());
    log1pArrayAvx2 (x.data(), vector.data(), x.size());
    const auto mismatches = mismatchesBetween (x, scalarOf (x), "scalar", vector, "AVX2");
    EXPECT_TRUE (mismatches.empty()) << "The engine's two forms of log1p disagree: " << mismatches;
}

// The digest of glibc 2.36's log1pf (Debian 12, x86-64) on sampleOfAllExponents(): the engine
// reproduces that library on any platform, whatever its own C library computes.
constexpr uint64_t glibc236SampleDigest = 0x1dd948e3c0578315ull;

TEST (Log1p, BothPathsAgreeOnEveryExponent)
{
    const auto x = sampleOfAllExponents();
    ASSERT_GT (x.size(), 4'000'000u);
    expectBothPathsAgree (x);
}

TEST (Log1p, BothPathsAgreeAtTheEdges)
{
    const auto x = edgeCases();
    expectBothPathsAgree (x);

    // The named results themselves, on either path.
    for (const auto path : { CpuPath::baseline, CpuPath::avx2 })
    {
        selectCpuPath (path);
        std::vector<float> y (x.size());
        log1pArray (x.data(), y.data(), x.size());
        EXPECT_EQ (toBits (y[0]), toBits (0.0f));
        EXPECT_EQ (toBits (y[1]), toBits (-0.0f));
        EXPECT_EQ (y[2], std::numeric_limits<float>::denorm_min());
        EXPECT_EQ (y[6], std::numeric_limits<float>::infinity());
        EXPECT_TRUE (std::isnan (y[7]));
        EXPECT_TRUE (std::isnan (y[8]));
        EXPECT_EQ (y[13], -std::numeric_limits<float>::infinity());
        EXPECT_TRUE (std::isfinite (y[14]));
        EXPECT_TRUE (std::isnan (y[15]));
        EXPECT_EQ (toBits (y[18]), 0x3f317218u); // log 2, rounded
    }
    selectCpuPath (CpuPath::avx2);
}

TEST (Log1p, EngineGivesGlibc236OnEveryExponent)
{
    const auto x = sampleOfAllExponents();
    const auto y = scalarOf (x);
    EXPECT_EQ (bitsDigest (bitsDigestStart, y.data(), y.size()), glibc236SampleDigest)
        << "the engine's log1p no longer reproduces glibc 2.36's log1pf";
}

// The C library itself, where it is the one transcribed: a difference there is a fault of the
// transcription and is shown value by value. Any other C library may differ; the engine does not
// use it, so that is reported and nothing more.
TEST (Log1p, TheCLibraryWhereItIsTheOneTranscribed)
{
    auto x = sampleOfAllExponents();
    const auto edges = edgeCases();
    x.insert (x.end(), edges.begin(), edges.end());
    std::vector<float> library (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        library[i] = std::log1p (x[i]);
    const auto mismatches = mismatchesBetween (x, library, "C library", scalarOf (x), "engine");

#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ == 36
    EXPECT_TRUE (mismatches.empty()) << "glibc 2.36's log1pf and the engine's transcription of it differ: " << mismatches;
#else
    if (! mismatches.empty())
        std::printf ("Information: this C library's log1pf is not glibc 2.36's (the engine does not use it): %s",
                     mismatches.c_str());
    GTEST_SKIP() << "the C library is not glibc 2.36; the engine is checked against its digest instead";
#endif
}

// Array lengths that leave every possible remainder after the eight-lane blocks, written in place.
TEST (Log1p, AnyLengthInPlace)
{
    const auto sample = edgeCases();
    for (size_t count = 0; count <= 19; ++count)
    {
        std::vector<float> x (sample.begin(), sample.begin() + static_cast<std::ptrdiff_t> (count));
        std::vector<float> expected (count);
        log1pArrayScalar (x.data(), expected.data(), count);
        for (const auto path : { CpuPath::baseline, CpuPath::avx2 })
        {
            selectCpuPath (path);
            std::vector<float> y = x;
            log1pArray (y.data(), y.data(), count);
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ (toBits (y[i]), toBits (expected[i])) << "count " << count << ", value " << i;
        }
    }
    selectCpuPath (CpuPath::avx2);
}

TEST (Log1p, PathSelection)
{
    selectCpuPath (CpuPath::baseline);
    EXPECT_EQ (activeCpuPath(), CpuPath::baseline);
    selectCpuPath (CpuPath::avx2);
    EXPECT_EQ (activeCpuPath(), cpuHasAvx2() ? CpuPath::avx2 : CpuPath::baseline);
#if ! defined(__x86_64__) && ! defined(__i386__)
    EXPECT_FALSE (cpuHasAvx2());
#endif
}

} // namespace
} // namespace plix
