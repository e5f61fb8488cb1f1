/*
 * Checks an FFT of size 2^order: transform runs an in-place complex transform driven by the
 * bit-reversal and twiddle tables, and computeMagnitudes turns a real frame of N values into N/2 +
 * 1 bin magnitudes. Results are checked within a tolerance against a direct double-precision DFT,
 * and bit for bit against a scalar transcription of radix-2 butterflies, on both selectable CPU
 * paths and on frames holding inf, NaN, huge and subnormal values. Further cases pin the tables,
 * golden magnitudes, order zero, known signals and reuse of one plan across frames.
 */
#include "analysis/Fft.h"

#include "analysis/CpuPath.h"

#include "FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace plix
{
namespace
{
std::vector<float> randomFrame (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (static_cast<size_t> (n));
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// A direct O(N^2) DFT in double for bins 0 to N/2; the angle index (k * t) mod N reuses one table
// of N cosines and sines instead of calling cos and sin for every term.
std::vector<double> dftMagnitudes (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<double> cosTable (n), sinTable (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double theta = -2.0 * M_PI * static_cast<double> (i) / static_cast<double> (n);
        cosTable[i] = std::cos (theta);
        sinTable[i] = std::sin (theta);
    }
    std::vector<double> mags (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (size_t t = 0; t < n; ++t)
        {
            const size_t idx = (k * t) % n;
            re += x[t] * cosTable[idx];
            im += x[t] * sinTable[idx];
        }
        mags[k] = std::sqrt (re * re + im * im);
    }
    return mags;
}

// Straight scalar transcription of the butterfly rules, reading twiddles[k * step].
void referenceTransform (const Fft& fft, std::vector<std::complex<float>>& data)
{
    const int n = fft.getSize();
    const auto& br = fft.getBitReverse();
    const auto& tw = fft.getTwiddles();
    // The swap happens only when i < br[i], so each pair is exchanged once rather than swapped
    // back.
    for (int i = 0; i < n; ++i)
        if (i < br[static_cast<size_t> (i)])
            std::swap (data[static_cast<size_t> (i)], data[static_cast<size_t> (br[static_cast<size_t> (i)])]);
    // Stages double the butterfly span from 2 to N; step = N / len stretches the N/2-entry twiddle
    // table to this stage, e.g. N = 8 and len = 4 give step 2 and twiddles 0 and 2.
    for (int len = 2; len <= n; len *= 2)
    {
        const int step = n / len, half = len / 2;
        for (int start = 0; start < n; start += len)
            for (int k = 0; k < half; ++k)
            {
                const auto w = tw[static_cast<size_t> (k * step)];
                const auto a = data[static_cast<size_t> (start + k)];
                const auto b = data[static_cast<size_t> (start + k + half)];
                // The complex product w * b is spelled out in float, component by component.
                const float tRe = w.real() * b.real() - w.imag() * b.imag();
                const float tIm = w.real() * b.imag() + w.imag() * b.real();
                // Both outputs are built from the saved a and b, so the order of the two writes
                // does not matter.
                data[static_cast<size_t> (start + k + half)] = { a.real() - tRe, a.imag() - tIm };
                data[static_cast<size_t> (start + k)] = { a.real() + tRe, a.imag() + tIm };
            }
    }
}

class FftOrders : public ::testing::TestWithParam<int>
{
};

TEST_P (FftOrders, MagnitudesMatchDoublePrecisionDft)
{
    const int order = GetParam();
    const int n = 1 << order;
    Fft fft (order);
    const auto x = randomFrame (n, 1234u + static_cast<unsigned> (order));
    // Prefilled with -1, so a bin left unwritten fails the comparison.
    std::vector<float> out (static_cast<size_t> (n / 2 + 1), -1.0f);
    fft.computeMagnitudes (x.data(), out.data());
    const auto ref = dftMagnitudes (x);

    // Float rounding grows about with log2(N); scale by the frame's energy.
    double energy = 0.0;
    for (float v : x)
        energy += double (v) * v;
    // For example, order 10 with energy near 1024 / 3 gives about 2e-6 x 11 x 18.5 ≈ 4e-4.
    const double tolerance = 2e-6 * (order + 1) * std::sqrt (energy);
    for (size_t k = 0; k < ref.size(); ++k)
        ASSERT_NEAR (out[k], ref[k], tolerance) << "order " << order << " bin " << k;
}

TEST_P (FftOrders, TransformIsBitIdenticalToScalarButterflies)
{
    const int order = GetParam();
    const int n = 1 << order;
    Fft fft (order);
    // Independent real and imaginary frames exercise the full complex transform, not only real
    // input.
    const auto x = randomFrame (n, 99u + static_cast<unsigned> (order));
    const auto y = randomFrame (n, 7u + static_cast<unsigned> (order));
    std::vector<std::complex<float>> data (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        data[static_cast<size_t> (i)] = { x[static_cast<size_t> (i)], y[static_cast<size_t> (i)] };
    auto expected = data;
    referenceTransform (fft, expected);
    fft.transform (data.data());
    // memcmp demands identical bits, not just close values.
    ASSERT_EQ (0, std::memcmp (data.data(), expected.data(), data.size() * sizeof (data[0])));
}

TEST_P (FftOrders, MagnitudesAreBitIdenticalToScalarButterflies)
{
    const int order = GetParam();
    const int n = 1 << order;
    Fft fft (order);
    const auto x = randomFrame (n, 4321u + static_cast<unsigned> (order));
    std::vector<std::complex<float>> data (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        data[static_cast<size_t> (i)] = { x[static_cast<size_t> (i)], 0.0f };
    referenceTransform (fft, data);
    std::vector<float> out (static_cast<size_t> (n / 2 + 1));
    fft.computeMagnitudes (x.data(), out.data());
    for (int k = 0; k <= n / 2; ++k)
    {
        const double re = data[static_cast<size_t> (k)].real(), im = data[static_cast<size_t> (k)].imag();
        // computeMagnitudes must form each magnitude as the reference does: square and add in
        // double, take the root, round once to float.
        ASSERT_EQ (static_cast<float> (std::sqrt (re * re + im * im)), out[static_cast<size_t> (k)]) << "order " << order << " bin " << k;
    }
}

// Frames that take the transform through inf, NaN (inf - inf, 0 * inf), overflow and subnormal values.
std::vector<std::vector<float>> extremeFrames (int n, unsigned seed)
{
    // Five frames: random, one infinity at N/3, a NaN at the end, values scaled near the float
    // maximum so sums overflow, and values scaled into the subnormal range.
    const auto plain = randomFrame (n, seed);
    auto withInf = plain, withNan = plain, huge = plain, tiny = plain;
    withInf[static_cast<size_t> (n / 3)] = std::numeric_limits<float>::infinity();
    withNan[static_cast<size_t> (n - 1)] = std::numeric_limits<float>::quiet_NaN();
    for (auto& v : huge)
        v *= 3e38f;
    for (auto& v : tiny)
        v *= 1e-40f;
    return { plain, withInf, withNan, huge, tiny };
}

// The baseline and the AVX2 kernels give the scalar butterflies' magnitudes bit for bit, NaNs included.
TEST_P (FftOrders, EveryCpuPathMatchesScalarButterfliesOnExtremeFrames)
{
    const int order = GetParam();
    const int n = 1 << order;
    Fft fft (order);
    for (const auto& x : extremeFrames (n, 77u + static_cast<unsigned> (order)))
    {
        std::vector<std::complex<float>> data (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            data[static_cast<size_t> (i)] = { x[static_cast<size_t> (i)], 0.0f };
        referenceTransform (fft, data);
        std::vector<float> expected (static_cast<size_t> (n / 2 + 1));
        for (size_t k = 0; k < expected.size(); ++k)
        {
            const double re = data[k].real(), im = data[k].imag();
            expected[k] = static_cast<float> (std::sqrt (re * re + im * im));
        }

        for (const auto path : { CpuPath::baseline, CpuPath::avx2 })
        {
            // selectCpuPath switches a process-wide choice, so the same plan is run once per
            // kernel.
            selectCpuPath (path);
            std::vector<float> out (expected.size());
            fft.computeMagnitudes (x.data(), out.data());
            // bitsOf compares raw bits, so NaN results count as equal where a float comparison
            // would fail.
            EXPECT_EQ (bitsOf (out), bitsOf (expected)) << "order " << order << (path == CpuPath::avx2 ? ", AVX2" : ", baseline");
        }
    }
    // Leaves the AVX2 path selected for the tests that follow.
    selectCpuPath (CpuPath::avx2);
}

// Range excludes its end, giving orders 1 to 14, sizes 2 to 16384.
INSTANTIATE_TEST_SUITE_P (Orders1To14, FftOrders, ::testing::Range (1, 15));

TEST (Fft, TablesFollowTheirDefinitions)
{
    Fft fft (3);
    EXPECT_EQ (8, fft.getSize());
    // Each index with its three bits reversed, e.g. 1 = 001 becomes 100 = 4.
    EXPECT_EQ ((std::vector<int32_t> { 0, 4, 2, 6, 1, 5, 3, 7 }), fft.getBitReverse());

    Fft big (10);
    const auto& tw = big.getTwiddles();
    // An order-10 plan holds N/2 = 512 twiddles; entry k is e^(-2πjk/1024), computed in double
    // with the angle grouped as (k x -2π) / 1024 and then rounded to float.
    ASSERT_EQ (512u, tw.size());
    for (int i = 0; i < 512; ++i)
    {
        const double theta = (i * -6.283185307179586) / 1024.0;
        ASSERT_EQ (static_cast<float> (std::cos (theta)), tw[static_cast<size_t> (i)].real());
        ASSERT_EQ (static_cast<float> (std::sin (theta)), tw[static_cast<size_t> (i)].imag());
    }
}

TEST (Fft, GoldenMagnitudesKeepOneRoundingPerOperation)
{
    // Fused multiply-adds or wider intermediates change these last bits.
    Fft fft (10);
    std::vector<float> x (1024), out (513);
    for (int i = 0; i < 1024; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> ((i * 37) % 101 - 50) / 64.0f;
    fft.computeMagnitudes (x.data(), out.data());
    const struct { int bin; float value; } golden[] = {
        { 1, 0x1.e1644p-1f }, { 100, 0x1.1ec92ap+4f }, { 317, 0x1.37ed7p+0f }, { 511, 0x1.62b3d8p-1f }, { 512, 0x1.6p-1f },
    };
    for (const auto& g : golden)
        EXPECT_EQ (g.value, out[static_cast<size_t> (g.bin)]) << g.bin;
}

// A one-point transform is the value itself, so its magnitude is the absolute value: -2.5 gives
// 2.5.
TEST (Fft, OrderZeroIsIdentityMagnitude)
{
    Fft fft (0);
    EXPECT_EQ (1, fft.getSize());
    EXPECT_TRUE (fft.getTwiddles().empty());
    EXPECT_EQ (std::vector<int32_t> { 0 }, fft.getBitReverse());
    const float in = -2.5f;
    float out = 0.0f;
    fft.computeMagnitudes (&in, &out);
    EXPECT_EQ (2.5f, out);
}

struct SignalCase
{
    const char* name;
    int order;
    float (*sample) (int i, int n);
    int peakBin;
    float peakValue;
};

TEST (Fft, KnownSignals)
{
    // Expected peaks: the DC bin of a constant is N times it, 256 x 0.75 = 192; a cosine of
    // amplitude A at bin m gives A x N / 2, 0.5 x 256 = 128; the alternating series lies wholly in
    // the Nyquist bin, 0.25 x 128 = 32.
    const SignalCase cases[] = {
        { "constant", 8, [] (int, int) { return -0.75f; }, 0, 256 * 0.75f },
        { "cosine m=5", 9, [] (int i, int n) { return static_cast<float> (0.5 * std::cos (2.0 * M_PI * 5 * i / n)); }, 5, 0.5f * 256 },
        { "cosine m=N/2", 7, [] (int i, int) { return (i % 2 == 0) ? 0.25f : -0.25f; }, 64, 0.25f * 128 },
    };
    for (const auto& c : cases)
    {
        const int n = 1 << c.order;
        Fft fft (c.order);
        std::vector<float> x (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            x[static_cast<size_t> (i)] = c.sample (i, n);
        // Two slots past N/2, the last holding a -7 sentinel that must survive.
        std::vector<float> out (static_cast<size_t> (n / 2 + 2), -7.0f);
        fft.computeMagnitudes (x.data(), out.data());
        for (int k = 0; k <= n / 2; ++k)
        {
            if (k == c.peakBin)
                EXPECT_NEAR (c.peakValue, out[static_cast<size_t> (k)], 1e-4f * c.peakValue) << c.name;
            else
                EXPECT_NEAR (0.0f, out[static_cast<size_t> (k)], 1e-4f) << c.name << " bin " << k;
        }
        EXPECT_EQ (-7.0f, out.back()) << c.name << ": wrote past bin N/2";
    }
}

TEST (Fft, ImpulseGivesFlatSpectrumAndPlanIsReusable)
{
    // A unit impulse at sample 0 has magnitude exactly 1 in all 33 bins, and computing a random
    // frame first must not change that.
    Fft fft (6);
    std::vector<float> x (64, 0.0f), out (33);
    // A previous frame must leave no trace in the next.
    const auto noise = randomFrame (64, 5u);
    fft.computeMagnitudes (noise.data(), out.data());
    x[0] = 1.0f;
    fft.computeMagnitudes (x.data(), out.data());
    for (float v : out)
        EXPECT_EQ (1.0f, v);
}

} // namespace
} // namespace plix
