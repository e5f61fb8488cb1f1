// Runs the engine on both CPU paths (baseline and AVX2) on a few generated signals and compares the
// onset curves and every result field bit for bit: both paths of one build must give the same
// bits, whichever C library the build runs with. One "ok:" or "FAIL:" line per signal.
//
//   plix_cpu_paths_check
//
// Exit status 0 when every signal agrees, 1 when one differs, 77 when the CPU has no AVX2 (there
// would be only one path to run): the Windows checks count that as a failure, CTest as skipped.

#include "analysis/AnalysisEngine.h"
#include "analysis/CpuPath.h"
#include "FloatBits.h"
#include "SyntheticMusic.h"
#include "TempoTestSignals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One block of up to 32768 samples per pushSamples call, so a signal's last block is usually
// shorter.
constexpr int32_t blockSize = 32768; // as the processor's file analysis pushes
// At most this many differing field names are printed per signal; for 9 differing fields the line
// shows 6 names and "and 3 more".
constexpr size_t shownFields = 6;
constexpr int exitAgree = 0;
constexpr int exitDiffer = 1;
constexpr int exitNoAvx2 = 77;

struct Signal
{
    const char* name;
    double rate;
    std::vector<float> samples;
};

// Fills only the five parameters the signals vary; every other MusicParams member keeps its
// default.
plix::MusicParams music (double rate, int tonic, bool minor, double cents, double bpm)
{
    plix::MusicParams p;
    p.sampleRate = rate;
    p.tonic = tonic;
    p.minor = minor;
    p.centsOffset = cents;
    p.bpm = bpm;
    return p;
}

std::vector<Signal> signals()
{
    std::vector<Signal> s;
    s.push_back ({ "music, A minor, 124 BPM, 44.1 kHz", 44100.0,
                   plix::SyntheticMusic (music (44100.0, 9, true, 13.0, 124.0)).render (20.0) });

    // Fifteen seconds of music at 48 kHz is 720000 samples; the resize appends 240000 zeros, five
    // seconds of exact digital silence, for 960000 in all.
    auto tail = plix::SyntheticMusic (music (48000.0, 0, false, -20.0, 96.0)).render (15.0);
    tail.resize (tail.size() + static_cast<size_t> (5.0 * 48000.0), 0.0f);
    s.push_back ({ "music then digital silence, C major, 96 BPM, 48 kHz", 48000.0, std::move (tail) });

    // bpm 0 and beatLevel 0 leave only the chords in this signal.
    auto tones = music (44100.0, 7, false, 0.0, 0.0);
    tones.beatLevel = 0.0;
    s.push_back ({ "chords without a beat, G major, 44.1 kHz", 44100.0, plix::SyntheticMusic (tones).render (12.0) });

    s.push_back ({ "clicks, 100 BPM, 44.1 kHz", 44100.0, plix::tempotest::clickTrack (100.0, 12.0, 44100.0, 7) });
    // 8 s at 22050 Hz gives 176400 samples; amplitude 1e-5 is -100 dB relative to full scale.
    s.push_back ({ "faint noise (-100 dB), 22.05 kHz", 22050.0,
                   plix::tempotest::whiteNoise (static_cast<size_t> (8.0 * 22050.0), 1e-5f, 3) });
    return s;
}

struct Run
{
    std::vector<float> onsetCurve;
    plix::AnalysisResult result;
};

// Selects the path before building a fresh engine, so each run starts with no state from the
// previous one.
Run analyse (const Signal& signal, plix::CpuPath path)
{
    plix::selectCpuPath (path);
    plix::AnalysisEngine engine;
    engine.prepare (signal.rate, plix::AnalysisSettings {});
    // Example: 20 s at 44.1 kHz is 882000 samples, fed as 26 full blocks (851968 samples) and a
    // final block of 30032.
    for (size_t pos = 0; pos < signal.samples.size(); pos += blockSize)
        engine.pushSamples (signal.samples.data() + pos,
                            static_cast<int32_t> (std::min<size_t> (blockSize, signal.samples.size() - pos)));
    Run run;
    run.result = engine.finish();
    // The onset curve is copied only after finish(), so it holds whatever finish() has added.
    run.onsetCurve = engine.getTempoAnalyser().onsetCurve;
    return run;
}

// Compares the raw bytes, so 0.0 and -0.0 count as different, while two NaNs with identical bits
// count as equal.
bool same (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// The result fields that differ, named.
std::vector<std::string> differingFields (const plix::AnalysisResult& a, const plix::AnalysisResult& b)
{
    std::vector<std::string> found;
    // Collects the names of unequal fields in the order they are checked.
    auto check = [&] (const char* name, bool equal) {
        if (! equal)
            found.emplace_back (name);
    };
    check ("valid", a.valid == b.valid);
    check ("key", a.key.tonic == b.key.tonic && a.key.minor == b.key.minor);
    check ("keyScore", same (a.keyScore, b.keyScore));
    check ("secondKey", a.secondKey.tonic == b.secondKey.tonic && a.secondKey.minor == b.secondKey.minor);
    check ("secondKeyScore", same (a.secondKeyScore, b.secondKeyScore));
    // Whole arrays are compared byte for byte, with no tolerance.
    check ("keyScores", std::memcmp (a.keyScores, b.keyScores, sizeof a.keyScores) == 0);
    check ("chroma", std::memcmp (a.chroma, b.chroma, sizeof a.chroma) == 0);
    check ("tuningCents", same (a.tuningCents, b.tuningCents));
    check ("referenceHz", same (a.referenceHz, b.referenceHz));
    check ("tempoValid", a.tempoValid == b.tempoValid);
    check ("bpm", same (a.bpm, b.bpm));
    check ("rawBpm", same (a.rawBpm, b.rawBpm));
    check ("bpmFromLoop", a.bpmFromLoop == b.bpmFromLoop);
    check ("onsetPeakiness", same (a.onsetPeakiness, b.onsetPeakiness));
    check ("durationSeconds", same (a.durationSeconds, b.durationSeconds));
    check ("voicedFrames", a.voicedFrames == b.voicedFrames);
    return found;
}
} // namespace

int main()
{
    if (! plix::cpuHasAvx2())
    {
        std::printf ("FAIL: this CPU has no AVX2, so there is only the baseline path: nothing to compare\n");
        return exitNoAvx2;
    }

    const auto all = signals();
    int failures = 0;
    for (const auto& signal : all)
    {
        const Run baseline = analyse (signal, plix::CpuPath::baseline);
        const Run avx2 = analyse (signal, plix::CpuPath::avx2);

        const auto a = plix::bitsOf (baseline.onsetCurve);
        const auto b = plix::bitsOf (avx2.onsetCurve);
        // When the curves differ in length, the count starts at the longer length. For lengths 100
        // and 102 it starts at 102, so the signal fails even if the shared part matches.
        size_t differentValues = a.size() == b.size() ? 0 : std::max (a.size(), b.size());
        // a.size() marks "no differing index found"; the loop below lowers it only on a mismatch
        // inside the shared length.
        size_t first = a.size();
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            if (a[i] != b[i])
            {
                first = std::min (first, i);
                ++differentValues;
            }
        const auto fields = differingFields (baseline.result, avx2.result);

        const auto& r = avx2.result;
        // A signal passes only when every onset value and every checked field is bit-identical.
        if (differentValues == 0 && fields.empty())
        {
            // The digest and the exact peakiness let a reader compare builds for different platforms.
            std::printf ("ok: %s: %zu onset values (digest %016llx), %s %.4f BPM (raw %.4f), peakiness %a, the same on"
                         " both paths\n",
                         signal.name, a.size(),
                         static_cast<unsigned long long> (plix::bitsDigest (plix::bitsDigestStart, avx2.onsetCurve.data(),
                                                                            avx2.onsetCurve.size())),
                         r.tempoValid ? "tempo" : "no tempo,", r.bpm, r.rawBpm, r.onsetPeakiness);
            continue;
        }

        ++failures;
        std::printf ("FAIL: %s: %zu of %zu onset values differ", signal.name, differentValues, a.size());
        // Skipped when only the lengths differ, because first then still holds its no-mismatch
        // value.
        if (first < std::min (a.size(), b.size()))
            std::printf (" (first at %zu: baseline %a, AVX2 %a)", first, static_cast<double> (baseline.onsetCurve[first]),
                         static_cast<double> (avx2.onsetCurve[first]));
        std::printf ("; fields differ:");
        for (size_t i = 0; i < fields.size() && i < shownFields; ++i)
            std::printf (" %s", fields[i].c_str());
        if (fields.size() > shownFields)
            std::printf (" and %zu more", fields.size() - shownFields);
        // Prints "none" when only the onset curve differed.
        if (fields.empty())
            std::printf (" none");
        // %.17g prints enough digits to tell apart any two different doubles.
        std::printf ("; peakiness baseline %.17g, AVX2 %.17g; BPM baseline %.17g, AVX2 %.17g\n",
                     baseline.result.onsetPeakiness, r.onsetPeakiness, baseline.result.bpm, r.bpm);
    }
    // Leaves the AVX2 path selected once every signal has been run.
    plix::selectCpuPath (plix::CpuPath::avx2);

    std::printf ("both CPU paths: %d of %zu signals differ\n", failures, all.size());
    // Any single differing signal is enough to give exit status 1.
    return failures == 0 ? exitAgree : exitDiffer;
}
