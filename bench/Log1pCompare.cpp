// Compares the engine's AVX2 log1p with the C library's log1pf on every non-negative float, finite or
// not (bit patterns 0x00000000..0x7fffffff), and with --all-signs on the negative ones as well.
// Results must agree bit for bit, NaN payloads included. Prints the first 20 mismatches and their
// count, and exits with 1 if there is any, with 2 when the CPU has no AVX2 or the usage is wrong.
//
//   plix_log1p_compare [--all-signs]

#include "analysis/CpuPath.h"
#include "analysis/Log1p.h"
#include "FloatBits.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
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
} // namespace

int main (int argc, char** argv)
{
    const bool allSigns = argc == 2 && std::strcmp (argv[1], "--all-signs") == 0;
    if (argc > 2 || (argc == 2 && ! allSigns))
    {
        std::fprintf (stderr, "usage: %s [--all-signs]\n", argv[0]);
        return 2;
    }
    if (! plix::cpuHasAvx2())
    {
        std::printf ("This CPU has no AVX2: the engine uses the C library's log1pf only; nothing to compare.\n");
        return 2;
    }

    const uint64_t end = allSigns ? allEnd : nonNegativeEnd;
    std::vector<float> x (chunk), library (chunk), vector (chunk);
    uint64_t mismatches = 0;
    const auto start = std::chrono::steady_clock::now();

    for (uint64_t first = 0; first < end; first += chunk)
    {
        for (uint64_t i = 0; i < chunk; ++i)
            x[i] = fromBits (static_cast<uint32_t> (first + i));
        plix::log1pArrayScalar (x.data(), library.data(), chunk);
        plix::log1pArrayAvx2 (x.data(), vector.data(), chunk);
        if (std::memcmp (library.data(), vector.data(), chunk * sizeof (float)) == 0)
            continue;

        for (uint64_t i = 0; i < chunk; ++i)
        {
            if (toBits (library[i]) == toBits (vector[i]))
                continue;
            if (mismatches < printedMismatches)
                std::printf ("mismatch: x = %a (0x%08x): C library %a (0x%08x), AVX2 %a (0x%08x)\n",
                             static_cast<double> (x[i]), toBits (x[i]), static_cast<double> (library[i]),
                             toBits (library[i]), static_cast<double> (vector[i]), toBits (vector[i]));
            ++mismatches;
        }
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("%llu floats (%s) compared in %.1f s: %llu mismatches\n", static_cast<unsigned long long> (end),
                 allSigns ? "every bit pattern" : "every non-negative bit pattern, with +inf and the NaNs", seconds,
                 static_cast<unsigned long long> (mismatches));
    return mismatches == 0 ? 0 : 1;
}
