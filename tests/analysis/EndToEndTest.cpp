// Whole-engine accuracy on synthetic music at the rates files come in.

#include "analysis/AnalysisEngine.h"

#include "SyntheticMusic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace plix
{
namespace
{
// One synthetic song and the analysis expected of it: sample rate, tonic index, mode, tuning
// offset in cents, tempo, and length in seconds.
struct Song
{
    double rate;
    int tonic;
    bool minor;
    double cents;
    double bpm;
    double seconds;
    // For example, 120 BPM over 8 s is 16 beats and 75 BPM over 25.6 s is 32, so both are loops,
    // while 100 BPM over 21 s is 35 beats and is not.
    bool loop; // the length holds a power-of-two number of beats, so the tempo snaps to a whole number
};

// Prints a case readably in test failure messages.
std::ostream& operator<< (std::ostream& os, const Song& s)
{
    return os << s.rate << " Hz, " << keyName ({ s.tonic, s.minor ? 1 : 0 }) << ", " << s.cents << " cents, "
              << s.bpm << " BPM, " << s.seconds << " s";
}

class EndToEnd : public ::testing::TestWithParam<Song>
{
};

TEST_P (EndToEnd, FindsKeyTuningAndTempo)
{
    const Song song = GetParam();
    MusicParams p;
    p.sampleRate = song.rate;
    p.tonic = song.tonic;
    p.minor = song.minor;
    p.centsOffset = song.cents;
    p.bpm = song.bpm;
    // The seed depends only on the tonic, so each case renders the same audio on every run.
    p.seed = static_cast<uint32_t> (song.tonic * 31 + 7);
    const auto x = SyntheticMusic (p).render (song.seconds);

    AnalysisEngine engine;
    engine.prepare (song.rate, AnalysisSettings {});
    // Samples go in as blocks of 32768, with a shorter last block, as a streaming caller would
    // push them.
    constexpr int32_t block = 32768;
    for (size_t pos = 0; pos < x.size(); pos += block)
        engine.pushSamples (x.data() + pos, static_cast<int32_t> (std::min<size_t> (block, x.size() - pos)));
    const auto r = engine.finish();

    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.key.tonic, song.tonic);
    EXPECT_EQ (r.key.minor, song.minor ? 1 : 0);
    EXPECT_GT (r.keyScore, r.secondKeyScore);
    EXPECT_NEAR (r.tuningCents, song.cents, 1.0);
    // For example, 18 cents gives 440 x 2^(18/1200) ≈ 444.6 Hz.
    EXPECT_NEAR (r.referenceHz, 440.0 * std::pow (2.0, song.cents / 1200.0), 0.26); // 1 cent at A
    // The duration must be within one sample period of the rendered length.
    EXPECT_NEAR (r.durationSeconds, song.seconds, 1.0 / song.rate);

    ASSERT_TRUE (r.tempoValid);
    EXPECT_EQ (r.bpmFromLoop, song.loop);
    EXPECT_NEAR (r.rawBpm, song.bpm, 0.5);
    // For a loop the reported tempo is the raw tempo snapped to a whole number; otherwise the raw
    // value is reported unchanged.
    if (song.loop)
        EXPECT_EQ (r.bpm, std::round (song.bpm));
    else
        EXPECT_EQ (r.bpm, r.rawBpm);
}

INSTANTIATE_TEST_SUITE_P (Songs, EndToEnd,
                          ::testing::Values (Song { 44100.0, 0, false, 0.0, 120.0, 8.0, true },
                                             Song { 44100.0, 9, true, 18.0, 100.0, 21.0, false },
                                             Song { 22050.0, 2, true, -27.0, 90.0, 21.0, false },
                                             Song { 48000.0, 6, false, 12.0, 128.0, 15.0, true },
                                             Song { 96000.0, 3, false, -8.0, 140.0, 16.0, false },
                                             Song { 44100.0, 4, true, -41.0, 75.0, 25.6, true },
                                             Song { 48000.0, 10, true, 33.0, 110.0, 70.0, false },
                                             // Near the ends of the tuning range, where correcting the
                                             // wrong way would move the key by a semitone.
                                             Song { 44100.0, 7, false, 47.0, 96.0, 20.0, true },
                                             Song { 22050.0, 11, true, -48.0, 132.0, 18.0, false }));

} // namespace
} // namespace plix
