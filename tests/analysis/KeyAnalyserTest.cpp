/*
 * Drives KeyAnalyser through prepare, pushSamples and flush on synthetic signals, then reads its
 * public state directly: frame and voiced counters, pitch-class profile, cents histogram, detected
 * peaks, magnitude spectrum, stored per-frame profiles and the sample FIFO. Each test calls
 * prepare before pushing samples, because an unprepared analyser is expected to ignore input. The
 * signals are built so that expected bins, peak counts, frame counts and weights can be worked out
 * by hand. Several checks compare doubles exactly, so they pin the arithmetic as well as the
 * outcome.
 */
#include "analysis/KeyAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace plix
{
namespace
{
// Tests that keep the default fftOrder rely on this frame length. With the default hop of 4096
// seen in the stored-frame test, N samples give (N - 16384) / 4096 + 1 full frames.
constexpr int frameSize = 16384; // the default transform size
// Each tone case picks a sample rate that puts its pitch exactly on this bin: rate = hz * 16384 /
// 640, which is 11264 Hz for A440.
constexpr int centreBin = 640;   // tones below sit exactly on this bin

// A sine with a whole number of cycles per transform frame.
std::vector<float> binCentredSine (int numSamples, int cyclesPerFrame, int n, float amplitude)
{
    std::vector<float> x (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
        x[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * M_PI * cyclesPerFrame * (i % n) / n));
    return x;
}

// Builds four sines of amplitude 0.1 at the frequencies of C4, E4, G4 and C5, plus Gaussian noise
// with standard deviation 0.01. The fixed seed gives the same signal on every call with the same
// arguments, which the block-split and reuse tests need.
std::vector<float> chordWithNoise (int numSamples, double rate, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 0.01f);
    const double freqs[] = { 261.63, 329.63, 392.0, 523.25 };
    std::vector<float> x (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        double v = 0.0;
        for (double f : freqs)
            v += 0.1 * std::sin (2.0 * M_PI * f * i / rate);
        x[static_cast<size_t> (i)] = static_cast<float> (v) + noise (rng);
    }
    return x;
}

// Gives the total weight the analyser has added to the profile. Tests compare it with one frame's
// tonalness or with a count of weight-one frames.
double sumOf (const PitchClassProfile& p)
{
    double s = 0.0;
    for (double v : p)
        s += v;
    return s;
}

// Gives the same total for the cents histogram, which receives the same per-frame weight as the
// profile.
double sumOf (const CentsHistogram& h)
{
    double s = 0.0;
    for (double v : h)
        s += v;
    return s;
}

// Passes only if two analysers reached bit-identical state. memcmp compares the accumulators byte
// for byte, so a last-bit difference or a different sign of zero fails. Counters, stored vectors
// and the FIFO must match element by element.
void expectSameState (const KeyAnalyser& a, const KeyAnalyser& b)
{
    EXPECT_EQ (a.frameCounter, b.frameCounter);
    EXPECT_EQ (a.voicedFrames, b.voicedFrames);
    EXPECT_EQ (0, std::memcmp (a.profile.data(), b.profile.data(), sizeof (a.profile)));
    EXPECT_EQ (0, std::memcmp (a.centsHistogram.data(), b.centsHistogram.data(), sizeof (a.centsHistogram)));
    EXPECT_EQ (a.frameProfiles, b.frameProfiles);
    EXPECT_EQ (a.frameTimes, b.frameTimes);
    EXPECT_EQ (a.fifo, b.fifo);
    EXPECT_EQ (a.frameCapReached, b.frameCapReached);
}

// Describes one tone case: the pitch to synthesise, the expected fraction of the profile total in
// each listed profile bin and of the cents total in each listed cents bin, and the lower band
// limit to use.
struct ToneCase
{
    const char* name;
    double midiPitch;
    std::vector<std::pair<int, double>> profileShares;
    std::vector<std::pair<int, double>> centsShares;
    double minFrequency;
};

TEST (KeyAnalyser, BinCentredToneLandsInItsProfileAndCentsBins)
{
    // The profile has ten bins per semitone, so 69.25 gives (69.25 mod 12) * 10 = 92.5, split
    // evenly between bins 92 and 93, and 68.995 gives 89.95, putting 95% in bin 90. Cents are
    // hundredths of a semitone, so 68.995 gives 99.5, split between bin 99 and bin 0 after
    // wrapping. -2.75 wraps to 9.25 and cents 25. The last case lowers minFrequency because its
    // tone is about 7 Hz.
    const ToneCase cases[] = {
        { "A440", 69.0, { { 90, 1.0 } }, { { 0, 1.0 } }, 45.0 },
        { "25 cents sharp", 69.25, { { 92, 0.5 }, { 93, 0.5 } }, { { 25, 1.0 } }, 45.0 },
        { "half a cent flat", 68.995, { { 90, 0.95 }, { 89, 0.05 } }, { { 99, 0.5 }, { 0, 0.5 } }, 45.0 },
        { "just below C", 59.95, { { 119, 0.5 }, { 0, 0.5 } }, { { 95, 1.0 } }, 45.0 },
        // Pitches below MIDI 0 wrap upwards into both accumulators.
        { "below MIDI 0", -2.75, { { 92, 0.5 }, { 93, 0.5 } }, { { 25, 1.0 } }, 0.0 },
    };
    // One frame of the same bin-640 sine serves every case; only the sample rate changes which
    // pitch bin 640 represents.
    const auto x = binCentredSine (frameSize, centreBin, frameSize, 0.5f);
    for (const auto& c : cases)
    {
        const double hz = 440.0 * std::pow (2.0, (c.midiPitch - 69.0) / 12.0);
        KeySettings s;
        s.minFrequency = c.minFrequency;
        KeyAnalyser ka;
        ka.prepare (hz * frameSize / centreBin, s);
        ka.pushSamples (x.data(), static_cast<int32_t> (x.size()));
        // A single full frame is pushed, so one voiced frame and one peak are expected. The
        // accumulator totals are then that frame's weight alone.
        ASSERT_EQ (1, ka.voicedFrames) << c.name;
        ASSERT_EQ (1u, ka.peaks.size()) << c.name;

        const double profileTotal = sumOf (ka.profile);
        const double centsTotal = sumOf (ka.centsHistogram);
        // Both accumulators receive the frame's tonalness: the peak's weight over the
        // compressed in-band magnitude, recomputed here from the frame's spectrum.
        const double binHz = ka.sampleRate / frameSize;
        // Mirrors the band the analyser searches: from the lower limit but never below bin 2, up
        // to 3500 Hz but never above half the frame minus 2. The square root stands for the
        // default compression, just as the pow with 8 does for an exponent of 8 further down.
        const int lo = std::max (2, static_cast<int> (std::ceil (c.minFrequency / binHz)));
        const int hi = std::min (static_cast<int> (std::floor (3500.0 / binHz)), frameSize / 2 - 2);
        double compressed = 0.0;
        for (int k = lo; k <= hi; ++k)
            compressed += std::sqrt (static_cast<double> (ka.magnitudes[static_cast<size_t> (k)]));
        EXPECT_NEAR (ka.peaks[0].weight / compressed, profileTotal, 1e-12) << c.name;
        EXPECT_LT (profileTotal, 1.0 / (1.0 + std::sqrt (2.0))) << c.name;
        // Each frame adds the same weight to both accumulators, so their totals must agree.
        EXPECT_NEAR (profileTotal, centsTotal, 1e-12) << c.name;

        double listed = 0.0;
        for (const auto& [bin, share] : c.profileShares)
        {
            EXPECT_NEAR (share, ka.profile[static_cast<size_t> (bin)] / profileTotal, 1e-4) << c.name << " bin " << bin;
            listed += ka.profile[static_cast<size_t> (bin)];
        }
        // The listed bins must hold the whole total, so no weight may leak into any other profile
        // bin.
        EXPECT_NEAR (profileTotal, listed, 1e-12) << c.name;
        listed = 0.0;
        for (const auto& [bin, share] : c.centsShares)
        {
            EXPECT_NEAR (share, ka.centsHistogram[static_cast<size_t> (bin)] / centsTotal, 1e-4) << c.name << " cents " << bin;
            listed += ka.centsHistogram[static_cast<size_t> (bin)];
        }
        EXPECT_NEAR (centsTotal, listed, 1e-4 * centsTotal) << c.name;
    }
}

TEST (KeyAnalyser, GoldenPeaksKeepSinglePrecisionLogs)
{
    // Two tones between bins. Taking the neighbour logarithms in double, or a float
    // hypotenuse in the spectrum, changes the last bits of both refined peaks.
    std::vector<float> x (frameSize);
    // Tones at 450.3 and 1201.7 Hz at a 11025 Hz rate fall between bins, so both peaks are refined
    // from their neighbours.
    for (int i = 0; i < frameSize; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (6.283185307179586 * 450.3 * i / 11025.0)
                                                         + 0.25 * std::sin (6.283185307179586 * 1201.7 * i / 11025.0));
    KeyAnalyser ka;
    ka.prepare (11025.0, KeySettings {});
    ka.pushSamples (x.data(), frameSize);
    ASSERT_EQ (1, ka.voicedFrames);
    ASSERT_EQ (2u, ka.peaks.size());

    // The hex literals fix every bit of the expected pitches and weights. EXPECT_EQ on doubles
    // fails on any last-bit change, so a change of precision in the spectrum or the refinement
    // breaks this test.
    const SpectralPeak golden[] = {
        { 0x1.159a8d7bb74ecp+6, 0x1.6b0224673b06p+5 },
        { 0x1.599357ffb3ab7p+6, 0x1.00b0c0c911456p+5 },
    };
    for (size_t p = 0; p < 2; ++p)
    {
        EXPECT_EQ (golden[p].midiPitch, ka.peaks[p].midiPitch) << p;
        EXPECT_EQ (golden[p].weight, ka.peaks[p].weight) << p;
    }
    // The 450.3 Hz tone is about MIDI 69.4, which lands near profile bin 94 and cents bin 40.
    // These exact values pin how the refined peaks are spread into the accumulators.
    EXPECT_EQ (0x1.a545872ff6016p-4, ka.profile[24]);
    EXPECT_EQ (0x1.3a4f74548e274p-3, ka.profile[94]);
    EXPECT_EQ (0x1.7705fd2c6878bp-3, ka.centsHistogram[40]);
}

TEST (KeyAnalyser, PlateauPeakSitsOnItsLowestBinAndMeetsTheLocalMean)
{
    // Impulses where the window is exactly 0.5, 1 and 0.5 give the windowed values -1, 4, 2
    // and an exactly periodic spectrum 5, 5, 3, 5 (bins 4j .. 4j+3): plateaus of three equal
    // maxima at 4j+3 .. 4j+5, each a single peak at its lowest bin, refined half a bin up.
    // The 49 bins around such a peak sum to 221, so it passes the local-mean test for
    // thresholds up to 5 / (221 / 49) = 1.1086 (a 48-bin window would allow 1.1111); at
    // 0x1.1bcd081bcd081p+0 the scaled mean is exactly 5, which still passes.
    std::vector<float> x (frameSize, 0.0f);
    // Impulses a quarter frame apart make the spectrum repeat every four bins (16384 / 4096),
    // which is why identical plateaus run across the whole band.
    x[frameSize / 4] = -2.0f;
    x[frameSize / 2] = 4.0f;
    x[3 * frameSize / 4] = 4.0f;

    // Plateau starts run 67, 71, ..., 5199, giving (5199 - 67) / 4 + 1 = 1284 peaks. The last two
    // thresholds lie just above the exact local-mean limit, so every peak fails together and the
    // frame is unvoiced.
    const struct { double threshold; size_t peaks; } cases[] = {
        { 1.0, 1284 }, { 1.108, 1284 }, { 0x1.1bcd081bcd081p+0, 1284 }, { 0x1.1bcd081bcd082p+0, 0 }, { 1.11, 0 },
    };
    for (const auto& c : cases)
    {
        KeySettings s;
        s.peakThreshold = c.threshold;
        KeyAnalyser ka;
        ka.prepare (11025.0, s);
        ka.pushSamples (x.data(), frameSize);
        // Bin 67 = 4 * 16 + 3 holds 5 and bin 66 = 4 * 16 + 2 holds 3, which confirms the periodic
        // pattern before any threshold is judged.
        ASSERT_EQ (5.0f, ka.magnitudes[67]);
        ASSERT_EQ (3.0f, ka.magnitudes[66]);
        EXPECT_EQ (c.peaks > 0 ? 1 : 0, ka.voicedFrames) << c.threshold;

        // Band 67..5201: plateau starts 67, 71, ... 5199.
        ASSERT_EQ (c.peaks, ka.peaks.size()) << c.threshold;
        const double binHz = 11025.0 / frameSize;
        for (size_t p = 0; p < ka.peaks.size(); ++p)
        {
            // Converts each refined pitch back to a bin position. Plateau p starts at 67 + 4p and
            // is refined half a bin up.
            const double position = 440.0 * std::pow (2.0, (ka.peaks[p].midiPitch - 69.0) / 12.0) / binHz;
            ASSERT_NEAR (67.5 + 4.0 * static_cast<double> (p), position, 1e-6) << p;
        }
    }
}

TEST (KeyAnalyser, OnlyBinsInsideTheBandArePeaks)
{
    // At 11025 Hz the default band 45..3500 Hz spans bins 67..5201; the bins just outside
    // are neighbours only. However wide the limits, bins 2 and half - 2 stay the band's ends.
    const struct { int bin; int voiced; double minFrequency, maxFrequency; } cases[] = {
        { 66, 0, 45.0, 3500.0 }, { 67, 1, 45.0, 3500.0 }, { 5201, 1, 45.0, 3500.0 }, { 5202, 0, 45.0, 3500.0 },
        { 1, 0, 0.0, 1e9 },      { 2, 1, 0.0, 1e9 },      { 8190, 1, 0.0, 1e9 },     { 8191, 0, 0.0, 1e9 },
    };
    for (const auto& c : cases)
    {
        const auto x = binCentredSine (frameSize, c.bin, frameSize, 0.5f);
        KeySettings s;
        s.minFrequency = c.minFrequency;
        s.maxFrequency = c.maxFrequency;
        KeyAnalyser ka;
        ka.prepare (11025.0, s);
        ka.pushSamples (x.data(), frameSize);
        // Each case still counts its one frame; only voicing depends on whether the tone's bin
        // lies inside the band.
        EXPECT_EQ (1, ka.frameCounter) << c.bin;
        EXPECT_EQ (c.voiced, ka.voicedFrames) << c.bin;
    }
}

TEST (KeyAnalyser, PeaksBelowTheFloorOfTheLoudestAreIgnored)
{
    // A weak second tone counts only from 1e-4 of the strongest in-band magnitude up.
    const struct { float ratio; size_t peaks; } cases[] = { { 5e-5f, 1 }, { 2e-4f, 2 } };
    for (const auto& c : cases)
    {
        auto x = binCentredSine (frameSize, 1000, frameSize, 0.5f);
        const auto weak = binCentredSine (frameSize, 3000, frameSize, 0.5f * c.ratio);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += weak[i];
        KeyAnalyser ka;
        ka.prepare (11025.0, KeySettings {});
        ka.pushSamples (x.data(), frameSize);
        EXPECT_EQ (c.peaks, ka.peaks.size()) << c.ratio;
    }
}

TEST (KeyAnalyser, TonalnessFactorNeverExceedsOne)
{
    // A tone half way between bins, with a steep exponent: the refined peak outweighs the
    // compressed sum of the in-band bins, and the frame still adds a total weight of 1.
    KeySettings s;
    s.magnitudeExponent = 8.0;
    std::vector<float> x (frameSize);
    for (int i = 0; i < frameSize; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 640.5 * i / frameSize));
    KeyAnalyser ka;
    ka.prepare (11025.0, s);
    ka.pushSamples (x.data(), frameSize);
    ASSERT_EQ (1, ka.voicedFrames);
    ASSERT_EQ (1u, ka.peaks.size());

    double compressed = 0.0;
    // Sums the in-band bins 67..5201 raised to the exponent 8, the compressed magnitude at this
    // setting. A ratio above 1.5 shows that the raw factor would exceed one.
    for (int k = 67; k <= 5201; ++k)
        compressed += std::pow (static_cast<double> (ka.magnitudes[static_cast<size_t> (k)]), 8.0);
    ASSERT_GT (ka.peaks[0].weight / compressed, 1.5);
    // A total of 1 rather than about 1.5 shows that the tonalness factor is capped at one.
    EXPECT_NEAR (1.0, sumOf (ka.profile), 1e-12);
    EXPECT_NEAR (1.0, sumOf (ka.centsHistogram), 1e-12);
}

TEST (KeyAnalyser, TonalnessOffGivesEachVoicedFrameWeightOne)
{
    KeySettings s;
    // An exponent of zero makes every frame's tonalness 1, so each accumulator total counts the
    // voiced frames.
    s.tonalnessExponent = 0.0;
    // 16384 + 4096 samples give two full frames at the default hop of 4096. Both hold A440 on bin
    // 640 at 11264 Hz.
    const auto x = binCentredSine (frameSize + 4096, centreBin, frameSize, 0.5f);
    KeyAnalyser ka;
    ka.prepare (11264.0, s);
    ka.pushSamples (x.data(), static_cast<int32_t> (x.size()));
    ASSERT_EQ (2, ka.voicedFrames);
    EXPECT_NEAR (2.0, sumOf (ka.profile), 1e-12);
    EXPECT_NEAR (2.0, sumOf (ka.centsHistogram), 1e-12);
}

TEST (KeyAnalyser, SilenceGateLetsExactThresholdThrough)
{
    // A square wave of +-level has an RMS of exactly level when the squares are summed in
    // double; 1 + 2^-12 squared in float would lose its last bit and fall below the gate.
    const struct { float level; double threshold; int voiced; } cases[] = {
        { 0.0009765625f, 0.0009765625, 1 },
        { 0.0009765625f, std::nextafter (0.0009765625, 1.0), 0 },
        { 0.0009765625f, std::nextafter (0.0009765625, 0.0), 1 },
        { 1.000244140625f, 1.000244140625, 1 },
    };
    for (const auto& c : cases)
    {
        std::vector<float> x (frameSize);
        // Runs of 12 samples alternate in sign, so every sample squares to level * level. The RMS
        // is therefore the level, whatever phase the pattern has at the frame end.
        for (int i = 0; i < frameSize; ++i)
            x[static_cast<size_t> (i)] = (i / 12) % 2 == 0 ? c.level : -c.level;

        KeySettings s;
        s.silenceRms = c.threshold;
        // A hop of one frame keeps 16384 samples to a single frame.
        s.hopSize = frameSize;
        KeyAnalyser ka;
        ka.prepare (11025.0, s);
        ka.pushSamples (x.data(), frameSize);
        EXPECT_EQ (1, ka.frameCounter) << c.threshold;
        EXPECT_EQ (c.voiced, ka.voicedFrames) << c.threshold;
        EXPECT_EQ (c.voiced == 0, sumOf (ka.profile) == 0.0) << c.threshold;
    }
}

TEST (KeyAnalyser, FlushAnalysesPaddedTailOnlyWhenNothingWasVoiced)
{
    // With no voiced frame, flush analyses the buffered tail. A tail of 1023 samples gives no
    // frame, while 1024 and 16383 give one padded frame. 18384 samples hold one full frame (the
    // next would need 20480), which is already voiced.
    const struct { int samples; int64_t framesAfterFlush; int voiced; } cases[] = {
        { 1023, 0, 0 },
        { 1024, 1, 1 },
        { 16383, 1, 1 },
        { 16384 + 2000, 1, 1 }, // a voiced frame already exists: the tail is dropped
    };
    for (const auto& c : cases)
    {
        const auto x = binCentredSine (c.samples, 440, frameSize, 0.5f);
        // A short tail sits under the window's rising edge; its broad peak needs a lower threshold.
        KeySettings s;
        s.peakThreshold = 1.0;
        KeyAnalyser ka;
        ka.prepare (11025.0, s);
        ka.pushSamples (x.data(), c.samples);
        ka.flush();
        EXPECT_EQ (c.framesAfterFlush, ka.frameCounter) << c.samples;
        EXPECT_EQ (c.voiced, ka.voicedFrames) << c.samples;
        // Flush must empty the FIFO in every case, whether the tail was analysed or dropped.
        EXPECT_TRUE (ka.fifo.empty());
        // A second flush has nothing left to analyse.
        ka.flush();
        EXPECT_EQ (c.framesAfterFlush, ka.frameCounter) << c.samples;
    }
}

TEST (KeyAnalyser, SilentFramesCountButTailStillGetsItsChance)
{
    // Two silent full frames, then a tone in the tail that no full frame reaches.
    KeySettings s;
    // With the hop equal to the frame, the 35768 samples hold two full frames, and the 3000-sample
    // tone after them stays in the FIFO.
    s.hopSize = frameSize;
    std::vector<float> x (2 * frameSize, 0.0f);
    const auto tone = binCentredSine (3000, 440, frameSize, 0.5f);
    x.insert (x.end(), tone.begin(), tone.end());
    KeyAnalyser ka;
    ka.prepare (11025.0, s);
    ka.pushSamples (x.data(), static_cast<int32_t> (x.size()));
    EXPECT_EQ (2, ka.frameCounter);
    EXPECT_EQ (0, ka.voicedFrames);
    // Flush analyses the tail because neither silent frame was voiced, which adds a third frame.
    ka.flush();
    EXPECT_EQ (3, ka.frameCounter);
    EXPECT_EQ (1, ka.voicedFrames);
}

TEST (KeyAnalyser, HopIsClampedToOneFrame)
{
    // fftOrder 8 gives 256-sample frames. Hops of 0 or less become 1, and hops over 256 become
    // 256. Frame counts follow (samples - 256) / hop + 1: hop 100 over 456 samples gives 3, and
    // the clamped hop 256 over 1024 samples gives 4.
    const struct { int hop, samples, clamped; int64_t frames; } cases[] = {
        { 0, 266, 1, 11 }, { -5, 266, 1, 11 }, { 1, 266, 1, 11 }, { 100, 456, 100, 3 },
        { 256, 511, 256, 1 }, { 257, 512, 256, 2 }, { 100000, 1024, 256, 4 },
    };
    for (const auto& c : cases)
    {
        KeySettings s;
        s.fftOrder = 8;
        s.hopSize = c.hop;
        std::vector<float> x (static_cast<size_t> (c.samples), 0.0f);
        KeyAnalyser ka;
        ka.prepare (11025.0, s);
        EXPECT_EQ (c.clamped, ka.settings.hopSize) << c.hop;
        ka.pushSamples (x.data(), c.samples);
        EXPECT_EQ (c.frames, ka.frameCounter) << c.hop;
        // Fewer than one frame's worth of samples may stay buffered after a push.
        EXPECT_LT (ka.fifo.size(), 256u);
    }
}

TEST (KeyAnalyser, FramesDoNotDependOnTheBlockSplit)
{
    KeySettings s;
    s.keepFrameProfiles = true;
    // Five seconds of the noisy chord at 11025 Hz.
    const auto x = chordWithNoise (5 * 11025, 11025.0, 42u);

    KeyAnalyser whole;
    whole.prepare (11025.0, s);
    whole.pushSamples (x.data(), static_cast<int32_t> (x.size()));
    whole.flush();
    ASSERT_GT (whole.voicedFrames, 5);
    ASSERT_EQ (whole.voicedFrames, whole.getNumStoredFrames());

    std::mt19937 rng (7u);
    // Block sizes from 0 to 9000 include empty pushes and blocks longer than a frame. The
    // resulting state must still match the single push bit for bit.
    std::uniform_int_distribution<int> blockSize (0, 9000);
    KeyAnalyser split;
    split.prepare (11025.0, s);
    size_t pos = 0;
    while (pos < x.size())
    {
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (blockSize (rng)), x.size() - pos));
        split.pushSamples (x.data() + pos, n);
        pos += static_cast<size_t> (n);
    }
    split.flush();
    expectSameState (whole, split);

    KeyAnalyser single;
    single.prepare (11025.0, s);
    // One sample per call is the most extreme split.
    for (float v : x)
        single.pushSamples (&v, 1);
    single.flush();
    expectSameState (whole, single);
}

TEST (KeyAnalyser, StoredFramesCarryCentreTimesAndSumToTheProfile)
{
    KeySettings s;
    s.keepFrameProfiles = true;
    const double rate = 11025.0;
    const auto x = chordWithNoise (4 * 11025, rate, 3u);
    KeyAnalyser ka;
    ka.prepare (rate, s);
    ka.pushSamples (x.data(), static_cast<int32_t> (x.size()));
    const int stored = ka.getNumStoredFrames();
    ASSERT_EQ (ka.voicedFrames, stored);
    ASSERT_EQ (static_cast<size_t> (stored) * profileBinCount, ka.frameProfiles.size());
    // Stored frame f is centred at sample 4096 * f + 8192: the hop times the index, plus half the
    // 16384-sample frame. For f = 2 that is sample 16384, about 1.486 s.
    for (int f = 0; f < stored; ++f)
        EXPECT_EQ (static_cast<double> (4096 * f) / rate + 8192.0 / rate, ka.getFrameTime (f));

    // Each profile bin summed over the stored frames must equal the accumulated profile, so the
    // stored rows are the per-frame contributions.
    for (int b = 0; b < profileBinCount; ++b)
    {
        double sum = 0.0;
        for (int f = 0; f < stored; ++f)
            sum += ka.frameProfiles[static_cast<size_t> (f * profileBinCount + b)];
        EXPECT_NEAR (ka.profile[static_cast<size_t> (b)], sum, 1e-6);
    }
}

TEST (KeyAnalyser, StorageIsGivenUpAfterTheFrameLimit)
{
    KeySettings s;
    s.fftOrder = 8;
    s.hopSize = 1;
    s.keepFrameProfiles = true;
    const int n = 256;
    // With 256-sample frames and a hop of 1, n + k - 1 samples give exactly k frames. The 20-cycle
    // sine keeps every frame voiced, and the 20 extra samples feed the pushes after the limit.
    const auto x = binCentredSine (n + KeyAnalyser::maxStoredFrames + 20, 20, n, 0.5f);

    KeyAnalyser ka;
    ka.prepare (11025.0, s);
    // Exactly the limit: 8192 frames, all stored.
    ka.pushSamples (x.data(), n + KeyAnalyser::maxStoredFrames - 1);
    ASSERT_EQ (KeyAnalyser::maxStoredFrames, ka.voicedFrames);
    EXPECT_EQ (KeyAnalyser::maxStoredFrames, ka.getNumStoredFrames());
    EXPECT_FALSE (ka.frameCapReached);
    // Frame 8191 starts at sample 8191 and is centred 128 samples later, half of 256.
    EXPECT_EQ ((8191.0 + 128.0) / 11025.0, ka.getFrameTime (8191));

    // One more storable frame empties both lists for good.
    ka.pushSamples (x.data() + n + KeyAnalyser::maxStoredFrames - 1, 1);
    EXPECT_TRUE (ka.frameCapReached);
    EXPECT_EQ (0, ka.getNumStoredFrames());
    EXPECT_TRUE (ka.frameProfiles.empty());

    const double before = sumOf (ka.profile);
    // The last 20 samples add 20 more frames, 8192 + 1 + 20 in all. They are still accumulated but
    // no longer stored.
    ka.pushSamples (x.data() + n + KeyAnalyser::maxStoredFrames, 20);
    EXPECT_EQ (KeyAnalyser::maxStoredFrames + 21, ka.voicedFrames);
    EXPECT_EQ (0, ka.getNumStoredFrames());
    EXPECT_GT (sumOf (ka.profile), before);
}

TEST (KeyAnalyser, SecondPrepareLeavesNothingOfTheFirstAnalysis)
{
    const auto first = chordWithNoise (3 * 11025, 11025.0, 1u);
    const auto second = chordWithNoise (2 * 11025 + 777, 11025.0, 2u);
    KeySettings other;
    other.fftOrder = 12;
    other.hopSize = 100;
    other.keepFrameProfiles = true;
    KeySettings s;
    s.keepFrameProfiles = true;

    KeyAnalyser reused;
    // A first run with another rate, a 4096-point transform and a hop of 100 leaves frames,
    // profile weight and buffered samples behind. The second prepare must discard all of it.
    reused.prepare (8000.0, other);
    reused.pushSamples (first.data(), static_cast<int32_t> (first.size()));
    reused.prepare (11025.0, s);
    reused.pushSamples (second.data(), static_cast<int32_t> (second.size()));

    KeyAnalyser fresh;
    fresh.prepare (11025.0, s);
    fresh.pushSamples (second.data(), static_cast<int32_t> (second.size()));

    expectSameState (fresh, reused);
    // The transform must also be rebuilt for the default order rather than kept at order 12.
    EXPECT_EQ (fresh.fft->getSize(), reused.fft->getSize());
}

TEST (KeyAnalyser, IgnoresInputUntilPreparedAndEmptyBlocks)
{
    const auto x = binCentredSine (frameSize + 10, 440, frameSize, 0.5f);
    KeyAnalyser ka;
    // Before prepare, pushSamples and flush must count and buffer nothing, and the tuning estimate
    // reads 0.
    ka.pushSamples (x.data(), static_cast<int32_t> (x.size()));
    ka.flush();
    EXPECT_EQ (0, ka.frameCounter);
    EXPECT_TRUE (ka.fifo.empty());
    EXPECT_EQ (0.0, ka.estimateTuningCents());

    ka.prepare (11025.0, KeySettings {});
    // After prepare, a zero or negative count must buffer nothing.
    ka.pushSamples (x.data(), 0);
    ka.pushSamples (x.data(), -3);
    EXPECT_TRUE (ka.fifo.empty());
}

TEST (KeyAnalyser, FramesWithoutABandAddNothing)
{
    KeySettings s;
    // A lower limit above the upper one leaves no band, so the frame is counted but adds no
    // weight.
    s.minFrequency = 3000.0;
    s.maxFrequency = 100.0;
    const auto x = binCentredSine (frameSize, 440, frameSize, 0.5f);
    KeyAnalyser ka;
    ka.prepare (11025.0, s);
    ka.pushSamples (x.data(), frameSize);
    EXPECT_EQ (1, ka.frameCounter);
    EXPECT_EQ (0, ka.voicedFrames);
    EXPECT_EQ (0.0, sumOf (ka.profile));
    EXPECT_EQ (0.0, sumOf (ka.centsHistogram));
}

TEST (KeyAnalyser, UnusableRatesAndOrdersNeverVoiceAFrame)
{
    const auto x = binCentredSine (2 * frameSize, 440, frameSize, 0.5f);
    // Frame counts depend on sample counts alone: (32768 - 16384) / 4096 + 1 = 5 full frames plus
    // the tail. No unusable setting may voice any of them.
    const struct { double rate; int order; int64_t frames; } cases[] = {
        { 0.0, 14, 6 }, { -11025.0, 14, 6 }, { std::nan (""), 14, 6 }, // five frames and the flushed tail
        { 11025.0, 31, 0 }, { 11025.0, -1, 0 }, // 2^31 does not fit: no transform, input ignored
    };
    for (const auto& c : cases)
    {
        KeySettings s;
        s.fftOrder = c.order;
        KeyAnalyser ka;
        ka.prepare (c.rate, s);
        ka.pushSamples (x.data(), static_cast<int32_t> (x.size()));
        ka.flush();
        EXPECT_EQ (c.frames, ka.frameCounter) << c.rate << " " << c.order;
        EXPECT_EQ (0, ka.voicedFrames) << c.rate << " " << c.order;
    }
}

} // namespace
} // namespace plix
