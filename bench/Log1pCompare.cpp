// Checks the engine's log1p on every non-negative float, finite or not (bit patterns
// 0x00000000..0x7fffffff), and with --all-signs on the negative ones as well; --stride N takes every
// Nth bit pattern only, from 0 (a shorter run that still visits every exponent).
//
// - The engine's two forms (scalar and AVX2) must agree bit for bit, NaN payloads included: the first
//   20 mismatches are printed, and any makes the exit status 1.
// - The digest of the results (FloatBits.h) must be that of glibc 2.36's log1pf, recorded here for
//   the whole ranges and for one sample (--all-signs --stride 17), whatever C library the program
//   runs with: otherwise the exit status is 1.
// - The C library's own log1pf is compared too, as information about that library (its count and
//   first 5 differences): the engine does not use it, and a library other than glibc 2.36 may differ.
//
// Exit status 0 when all holds, 1 on a fault, 2 on bad usage or when the CPU has no AVX2 (then only
// the scalar form was checked).
//
//   plix_log1p_compare [--all-signs] [--stride N]

#include "analysis/CpuPath.h"
#include "analysis/Log1p.h"
#include "FloatBits.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using plix::fromBits;
using plix::toBits;

namespace
{
constexpr uint64_t chunk = 1 << 16;
constexpr uint64_t nonNegativeEnd = uint64_t { 1 } << 31;
constexpr uint64_t allEnd = uint64_t { 1 } << 32;
constexpr uint64_t printedMismatches = 20;
constexpr uint64_t printedLibraryDifferences = 5;

constexpr int exitOk = 0;
constexpr int exitFault = 1;
constexpr int exitUsage = 2;
constexpr int exitNoAvx2 = 2; // only the scalar form could be checked

// Digests of glibc 2.36's log1pf (Debian 12, x86-64) over the whole ranges and over the sample that
// the Windows checks take.
struct RecordedDigest
{
    bool allSigns;
    uint64_t stride;
    uint64_t digest;
};
constexpr RecordedDigest glibcDigests[] = {
    { false, 1, 0x538609a50dec3da1ull },
    { true, 1, 0x1f1457e8e0f775e6ull },
    { true, 17, 0x573413efab81d2a8ull },
};

struct Count
{
    uint64_t printed;
    uint64_t mismatches = 0;

    void note (const char* what, float x, float expected, const char* otherName, float other)
    {
        if (mismatches < printed)
            std::printf ("%s: x = %a (0x%08x): engine, scalar %a (0x%08x), %s %a (0x%08x)\n", what,
                         static_cast<double> (x), toBits (x), static_cast<double> (expected), toBits (expected),
                         otherName, static_cast<double> (other), toBits (other));
        ++mismatches;
    }
};

unsigned long long ull (uint64_t v) { return static_cast<unsigned long long> (v); }
} // namespace

int main (int argc, char** argv)
{
    bool allSigns = false;
    uint64_t stride = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--all-signs") == 0)
            allSigns = true;
        else if (std::strcmp (argv[i], "--stride") == 0 && i + 1 < argc && std::atoll (argv[i + 1]) > 0)
            stride = static_cast<uint64_t> (std::atoll (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: %s [--all-signs] [--stride N]\n", argv[0]);
            return exitUsage;
        }
    }

    const bool avx2 = plix::cpuHasAvx2();
    if (! avx2)
        std::printf ("This CPU has NO AVX2: only the scalar form is checked, the two forms are NOT compared.\n");

    const uint64_t end = allSigns ? allEnd : nonNegativeEnd;
    std::vector<float> x (chunk), scalar (chunk), vector (chunk), library (chunk);
    Count paths { printedMismatches }, libraryDifferences { printedLibraryDifferences };
    uint64_t digest = plix::bitsDigestStart, compared = 0;
    const auto start = std::chrono::steady_clock::now();

    for (uint64_t first = 0; first < end; first += chunk * stride)
    {
        uint64_t n = 0;
        for (uint64_t bits = first; n < chunk && bits < end; bits += stride)
            x[n++] = fromBits (static_cast<uint32_t> (bits));
        compared += n;

        plix::log1pArrayScalar (x.data(), scalar.data(), n);
        for (uint64_t i = 0; i < n; ++i)
            library[i] = std::log1p (x[i]);
        digest = plix::bitsDigest (digest, scalar.data(), n);

        if (avx2)
        {
            plix::log1pArrayAvx2 (x.data(), vector.data(), n);
            if (std::memcmp (scalar.data(), vector.data(), n * sizeof (float)) != 0)
                for (uint64_t i = 0; i < n; ++i)
                    if (toBits (scalar[i]) != toBits (vector[i]))
                        paths.note ("MISMATCH between the engine's forms", x[i], scalar[i], "AVX2", vector[i]);
        }
        if (std::memcmp (scalar.data(), library.data(), n * sizeof (float)) != 0)
            for (uint64_t i = 0; i < n; ++i)
                if (toBits (scalar[i]) != toBits (library[i]))
                    libraryDifferences.note ("information, C library differs", x[i], scalar[i], "C library", library[i]);
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("%llu floats (%s%s) in %.1f s\n", ull (compared),
                 allSigns ? "every bit pattern" : "every non-negative bit pattern, with +inf and the NaNs",
                 stride == 1 ? "" : ", sampled", seconds);

    bool fault = false;
    if (avx2)
    {
        std::printf ("engine, scalar against AVX2: %llu mismatches\n", ull (paths.mismatches));
        fault = paths.mismatches != 0;
    }

    const RecordedDigest* recorded = nullptr;
    for (const auto& r : glibcDigests)
        if (r.allSigns == allSigns && r.stride == stride)
            recorded = &r;
    if (recorded != nullptr)
    {
        const bool same = digest == recorded->digest;
        std::printf ("engine against glibc 2.36's log1pf (digest %016llx, recorded %016llx): %s\n", ull (digest),
                     ull (recorded->digest), same ? "the same" : "DIFFERENT");
        fault = fault || ! same;
    }
    else
    {
        std::printf ("engine digest %016llx (no digest of glibc 2.36 recorded for this sample)\n", ull (digest));
    }

    // The library is not the engine's: how it compares is reported, never a fault.
    std::printf ("information: this C library's log1pf differs from the engine on %llu of %llu values%s\n",
                 ull (libraryDifferences.mismatches), ull (compared),
                 libraryDifferences.mismatches == 0 ? "" : "; the engine computes its own log1p, so this does not reach it");

    if (fault)
        return exitFault;
    return avx2 ? exitOk : exitNoAvx2;
}
