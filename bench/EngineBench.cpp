// Engine throughput and memory on ten minutes of synthetic 44.1 kHz music, pushed in blocks of 32768
// as the processor's file analysis does, with the time split by stage; the whole engine and the frame
// stages also on the baseline path (no AVX2: SSE2 transforms, the scalar log1p), which CPUs without
// AVX2 take; and the onset frames' log1p alone on both paths.
//
//   plix_engine_bench [minutes] [repetitions]

#include "analysis/AnalysisEngine.h"
#include "analysis/CpuPath.h"
#include "analysis/Decimator.h"
#include "analysis/FftForOrder.h"
#include "analysis/KeyAnalyser.h"
#include "analysis/KeySearch.h"
#include "analysis/Log1p.h"
#include "analysis/TempoAnalyser.h"
#include "SyntheticMusic.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

// ---- Counting allocator: live and peak heap bytes of the whole program.
namespace
{
// Heap bytes handed out through operator new and not yet freed. Only the requested sizes count,
// not the size header in front of each block.
std::atomic<size_t> liveBytes { 0 };
// Highest value of liveBytes since the last reset. runEngine stores its baseline here, so each
// run's peak starts from what was already live.
std::atomic<size_t> peakBytes { 0 };
// The size header takes a whole max_align_t slot, so the pointer returned after it keeps malloc's
// alignment. For example, with an alignment of 16, a 100-byte request mallocs 116 bytes and
// returns p + 16.
constexpr size_t headerBytes = alignof (std::max_align_t);

void* countedAlloc (size_t size)
{
    auto* p = static_cast<unsigned char*> (std::malloc (size + headerBytes));
    if (p == nullptr)
        throw std::bad_alloc();
    *reinterpret_cast<size_t*> (p) = size;
    // The += on the atomic yields the new total, so now is the live count right after this
    // allocation, even when other threads allocate at the same time.
    const size_t now = liveBytes += size;
    size_t peak = peakBytes.load();
    // compare_exchange_weak reloads peak when it fails, so the loop ends once the stored peak is
    // at least now, whether this thread raised it or another thread raised it higher.
    while (now > peak && ! peakBytes.compare_exchange_weak (peak, now))
    {
    }
    return p + headerBytes;
}

void countedFree (void* ptr) noexcept
{
    if (ptr == nullptr)
        return;
    // Steps back over the header that countedAlloc wrote to recover the requested size, so every
    // form of delete subtracts exactly what its allocation added.
    auto* p = static_cast<unsigned char*> (ptr) - headerBytes;
    liveBytes -= *reinterpret_cast<size_t*> (p);
    std::free (p);
}
} // namespace

// Each throwing and nothrow form of new and each form of delete is replaced, so all heap use
// through them, the engine's vectors included, passes through the counters.
void* operator new (size_t size) { return countedAlloc (size); }
void* operator new[] (size_t size) { return countedAlloc (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn countedAlloc's bad_alloc into a null return.
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
// The size argument is not used; the header already holds the size that was added.
void operator delete (void* p, size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, size_t) noexcept { countedFree (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { countedFree (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { countedFree (p); }

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double inputRate = 44100.0;
constexpr int32_t blockSize = 32768;
constexpr double secondsPerMinute = 60.0;
// Target time for analysing ten minutes of audio on one core, checked in main against the engine
// time scaled to ten minutes.
constexpr double budgetSecondsPer10Min = 1.0;
constexpr double secondsPer10Min = 600.0;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double mib (size_t bytes) { return static_cast<double> (bytes) / (1024.0 * 1024.0); }

// ru_maxrss is the process's peak resident set so far; main divides it by 1024 to print MiB.
long maxRssKib()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Fixed parameters, so every run and both paths render the same signal and their results can be
// compared exactly.
plix::MusicParams benchMusic()
{
    plix::MusicParams p;
    p.sampleRate = inputRate;
    p.tonic = 9;
    p.minor = true;
    p.centsOffset = 13.0;
    p.bpm = 124.0;
    return p;
}

struct EngineRun
{
    double prepareSeconds = 0.0;
    double pushSeconds = 0.0;
    double finishSeconds = 0.0;
    size_t liveAfterFeeding = 0;  // heap held by the engine once every block is in
    size_t peakWhileFeeding = 0;  // high-water mark before finish (the curve's growth briefly holds two copies)
    size_t peakOverall = 0;       // including finish
    size_t onsetCurveBytes = 0;
    size_t onsetValues = 0;
    plix::AnalysisResult result;

    double total() const { return prepareSeconds + pushSeconds + finishSeconds; }
};

// A fresh engine fed block by block from the generator; only the engine's calls are timed.
// After musicMinutes the input is digital silence (a file that ends in a long silent tail).
EngineRun runEngine (double minutes, double musicMinutes)
{
    EngineRun run;
    const size_t baseline = liveBytes.load();
    // Resets the high-water mark to what is live now, so peakWhileFeeding and peakOverall count
    // only what this run adds.
    peakBytes = baseline;

    plix::SyntheticMusic music (benchMusic());
    std::vector<float> block (blockSize);
    // Sample counts are kept in 64 bits. Ten minutes is 26,460,000 samples: 807 full blocks of
    // 32768 and a last block of 16,224.
    auto total = static_cast<int64_t> (minutes * secondsPerMinute * inputRate);
    auto musicLeft = static_cast<int64_t> (musicMinutes * secondsPerMinute * inputRate);

    const auto prepareStart = Clock::now();
    auto engine = std::make_unique<plix::AnalysisEngine>();
    engine->prepare (inputRate, plix::AnalysisSettings {});
    run.prepareSeconds = secondsSince (prepareStart);
    while (total > 0)
    {
        const auto n = static_cast<int32_t> (std::min<int64_t> (total, blockSize));
        // m is the part of this block still taken from the generator. Once musicLeft reaches 0, m
        // is 0 and the whole block is zeros.
        const auto m = static_cast<int32_t> (std::clamp<int64_t> (musicLeft, 0, n));
        music.render (block.data(), m);
        std::fill (block.begin() + m, block.begin() + n, 0.0f);
        musicLeft -= m;
        // Only pushSamples is timed; rendering and zero-filling the block lie outside the measured
        // span.
        const auto start = Clock::now();
        engine->pushSamples (block.data(), n);
        run.pushSeconds += secondsSince (start);
        total -= n;
    }
    run.liveAfterFeeding = liveBytes.load() - baseline;
    run.peakWhileFeeding = peakBytes.load() - baseline;
    // Uses capacity rather than size, because the reserved storage is what the vector holds on the
    // heap.
    run.onsetCurveBytes = engine->getTempoAnalyser().onsetCurve.capacity() * sizeof (float);
    run.onsetValues = engine->getTempoAnalyser().onsetCurve.size();

    const auto start = Clock::now();
    // finish is timed on its own and the peak is read after it, so peakOverall includes whatever
    // finish allocates.
    run.result = engine->finish();
    run.finishSeconds = secondsSince (start);
    run.peakOverall = peakBytes.load() - baseline;
    return run;
}

bool sameKey (const plix::Key& a, const plix::Key& b) { return a.tonic == b.tonic && a.minor == b.minor; }

// Every field that the program shows or saves, and the statistics behind them, compared exactly.
bool sameResult (const plix::AnalysisResult& a, const plix::AnalysisResult& b)
{
    // Scalars are compared with == and the arrays byte for byte with memcmp. Any difference
    // between the two paths, even in the last bit, counts as different.
    return a.valid == b.valid && sameKey (a.key, b.key) && a.keyScore == b.keyScore && sameKey (a.secondKey, b.secondKey)
           && a.secondKeyScore == b.secondKeyScore && std::memcmp (a.keyScores, b.keyScores, sizeof a.keyScores) == 0
           && std::memcmp (a.chroma, b.chroma, sizeof a.chroma) == 0 && a.tuningCents == b.tuningCents
           && a.referenceHz == b.referenceHz && a.tempoValid == b.tempoValid && a.bpm == b.bpm && a.rawBpm == b.rawBpm
           && a.bpmFromLoop == b.bpmFromLoop && a.onsetPeakiness == b.onsetPeakiness
           && a.durationSeconds == b.durationSeconds && a.voicedFrames == b.voicedFrames;
}

// The fastest of repetitions runs of runEngine.
EngineRun bestRun (double minutes, double musicMinutes, int repetitions)
{
    EngineRun best;
    // A starting total of 1e300 lets the first run always replace best. main keeps repetitions at
    // 1 or more, so at least one run takes place.
    best.pushSeconds = 1e300;
    for (int r = 0; r < repetitions; ++r)
    {
        EngineRun run = runEngine (minutes, musicMinutes);
        if (run.total() < best.total())
            best = std::move (run);
    }
    return best;
}

struct Stages
{
    // Every time starts at 1e300, so the first measurement of each stage replaces it through
    // std::min.
    double decimation = 1e300, keyFrames = 1e300, onsetFrames = 1e300, estimate = 1e300, keyResult = 1e300;
    double keyFramesBaseline = 1e300, onsetFramesBaseline = 1e300; // the same stages on the baseline path
    double log1p = 1e300, log1pBaseline = 1e300; // the onset frames' log1p alone, on both paths
    size_t log1pValues = 0;
};

// The onset frames' log1p arguments, 100 |X| of bins 1..N/2 of every frame, as the tempo analyser
// forms them. Returns N/2, the values per frame.
size_t onsetLogArguments (const std::vector<float>& decimated, const plix::TempoSettings& tempo, std::vector<float>& out)
{
    const auto fft = plix::makeFftForOrder (tempo.fftOrder);
    const auto n = static_cast<size_t> (fft->getSize());
    std::vector<float> window, windowed (n), magnitudes (n / 2 + 1);
    plix::fillHannWindow (window, fft->getSize());
    out.clear();
    // Frames start at 0 and step by hopSize while a whole frame fits. These are the same starts
    // the analyser's fifo yields when fed from a fresh prepare.
    for (size_t start = 0; start + n <= decimated.size(); start += static_cast<size_t> (tempo.hopSize))
    {
        for (size_t i = 0; i < n; ++i)
            windowed[i] = decimated[start + i] * window[i];
        fft->computeMagnitudes (windowed.data(), magnitudes.data());
        // Bin 0 is skipped, as in analyseFrame; each of bins 1..n/2 gives one argument.
        for (size_t k = 1; k <= n / 2; ++k)
            out.push_back (plix::TempoAnalyser::magnitudeGain * magnitudes[k]);
    }
    // A 512-point transform gives 256 values per frame, the count each log1pArray call receives
    // below.
    return n / 2;
}

// Each component alone on the same signal, best of the repetitions.
Stages timeStages (const std::vector<float>& input, int repetitions)
{
    Stages best;
    std::vector<float> logArguments, logResults;
    size_t logBlock = 1;
    const plix::AnalysisSettings settings;
    for (int r = 0; r < repetitions; ++r)
    {
        plix::Decimator decimator;
        decimator.prepare (inputRate, settings.analysisRate);
        std::vector<float> decimated;
        // Room for the whole decimated output, so vector growth does not fall inside the timed
        // span.
        decimated.reserve (input.size() / static_cast<size_t> (decimator.factor) + 1);
        auto start = Clock::now();
        for (size_t pos = 0; pos < input.size(); pos += blockSize)
        {
            const auto n = static_cast<int32_t> (std::min<size_t> (blockSize, input.size() - pos));
            decimator.process (input.data() + pos, n, decimated);
        }
        best.decimation = std::min (best.decimation, secondsSince (start));

        // Input blocks of 32768 samples shrunk by the decimation factor; a factor of 4 gives 8192
        // decimated samples per push.
        const int32_t decimatedBlock = blockSize / decimator.factor;
        plix::KeyAnalyser key;
        for (const auto path : { plix::CpuPath::baseline, plix::CpuPath::avx2 })
        {
            plix::selectCpuPath (path);
            // prepare is called again on each path, so both paths analyse the same decimated
            // samples from the start.
            key.prepare (decimator.outputRate, settings.key);
            start = Clock::now();
            for (size_t pos = 0; pos < decimated.size(); pos += static_cast<size_t> (decimatedBlock))
                key.pushSamples (decimated.data() + pos,
                                 static_cast<int32_t> (std::min<size_t> (static_cast<size_t> (decimatedBlock), decimated.size() - pos)));
            // flush lies inside the timed span, so its work counts toward the key frames.
            key.flush();
            double& slot = path == plix::CpuPath::baseline ? best.keyFramesBaseline : best.keyFrames;
            slot = std::min (slot, secondsSince (start));
        }

        start = Clock::now();
        // These calls use the key analyser as the last path of the loop, the AVX2 one, left it.
        const auto chroma = key.getChroma();
        const double cents = key.estimateTuningCents();
        const auto keys = plix::findBestKeys (chroma.data(), settings.profileSet);
        best.keyResult = std::min (best.keyResult, secondsSince (start));
        if (keys.bestScore > 2.0 || cents > 100.0) // keeps the calls from being optimised away
            std::puts ("");

        plix::TempoAnalyser tempo;
        for (const auto path : { plix::CpuPath::baseline, plix::CpuPath::avx2 })
        {
            plix::selectCpuPath (path);
            tempo.prepare (decimator.outputRate, settings.tempo);
            start = Clock::now();
            for (size_t pos = 0; pos < decimated.size(); pos += static_cast<size_t> (decimatedBlock))
                tempo.pushSamples (decimated.data() + pos,
                                   static_cast<int32_t> (std::min<size_t> (static_cast<size_t> (decimatedBlock), decimated.size() - pos)));
            double& slot = path == plix::CpuPath::baseline ? best.onsetFramesBaseline : best.onsetFrames;
            slot = std::min (slot, secondsSince (start));
        }

        // The very arguments that the onset frames hand to log1p, collected once, then timed alone
        // in the frames' blocks of bins 1..N/2.
        if (r == 0)
        {
            // The arguments are collected only in the first repetition, since signal and settings
            // never change; logBlock holds the values per frame.
            logBlock = onsetLogArguments (decimated, settings.tempo, logArguments);
            best.log1pValues = logArguments.size();
            logResults.resize (logArguments.size());
        }
        for (const auto path : { plix::CpuPath::baseline, plix::CpuPath::avx2 })
        {
            plix::selectCpuPath (path);
            start = Clock::now();
            // One call per frame of logBlock values, matching analyseFrame's single log1pArray
            // call per frame.
            for (size_t pos = 0; pos < logArguments.size(); pos += logBlock)
                plix::log1pArray (logArguments.data() + pos, logResults.data() + pos, logBlock);
            double& slot = path == plix::CpuPath::baseline ? best.log1pBaseline : best.log1p;
            slot = std::min (slot, secondsSince (start));
        }
        // Reading one result keeps the timed log1p calls from being optimised away.
        if (! logResults.empty() && logResults[logResults.size() / 2] < -1.0f)
            std::puts ("");

        start = Clock::now();
        // estimate reads the onset curve left by the last path's run. The duration is the input
        // samples over 44100, i.e. 600 s for ten minutes.
        const auto estimate = tempo.estimate (static_cast<double> (input.size()) / inputRate);
        best.estimate = std::min (best.estimate, secondsSince (start));
        if (estimate.bpm < 0.0)
            std::puts ("");
    }
    return best;
}
} // namespace

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof (argv[1]) : 10.0;
    // Repetitions are raised to at least 1; minutes default to 10 and repetitions to 3.
    const int repetitions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 3;
    const double audioSeconds = minutes * secondsPerMinute;

    std::printf ("Engine benchmark: %.1f min of synthetic %.0f Hz mono music, blocks of %d, best of %d\n\n",
                 minutes, inputRate, blockSize, repetitions);

    const bool avx2 = plix::activeCpuPath() == plix::CpuPath::avx2;
    const char* const pathName = avx2 ? "AVX2 path" : "baseline path (this CPU has no AVX2)";
    const char* const baselineName = "baseline path (SSE2, scalar log1p)";

    // Memory: the feeding phase holds only fixed buffers plus the onset curve.
    const EngineRun shortRun = runEngine (minutes / 10.0, minutes / 10.0);
    const EngineRun best = bestRun (minutes, minutes, repetitions);
    // Read after the runs on the default path and before the baseline runs; the figure is the
    // process's peak so far.
    const long rssAfterEngine = maxRssKib();

    // The baseline runs select that path explicitly, then the AVX2 path is selected again for the
    // silent-tail run and the stage timings.
    plix::selectCpuPath (plix::CpuPath::baseline);
    const EngineRun baseline = bestRun (minutes, minutes, repetitions);
    plix::selectCpuPath (plix::CpuPath::avx2);

    // Scales a time to ten minutes of audio. With 5 minutes, audioSeconds is 300, so a 0.2 s run
    // becomes 0.4 s per 10 min.
    auto per10Min = [&] (double seconds) { return seconds * (secondsPer10Min / audioSeconds); };
    const double engineSeconds = best.total();
    std::printf ("Whole engine (fresh engine, prepare + push + finish)\n");
    std::printf ("  %-40s prepare %.3f s + push %.3f s + finish %.3f s = %.3f s  ->  %.3f s per 10 min, %.0fx real time\n",
                 pathName, best.prepareSeconds, best.pushSeconds, best.finishSeconds, engineSeconds,
                 per10Min (engineSeconds), audioSeconds / engineSeconds);
    std::printf ("  %-40s prepare %.3f s + push %.3f s + finish %.3f s = %.3f s  ->  %.3f s per 10 min, %.0fx real time\n",
                 baselineName, baseline.prepareSeconds, baseline.pushSeconds, baseline.finishSeconds,
                 baseline.total(), per10Min (baseline.total()), audioSeconds / baseline.total());
    std::printf ("  budget %.1f s per 10 min on one core: %s (this machine has %u cores; the engine uses one)\n",
                 budgetSecondsPer10Min, per10Min (engineSeconds) <= budgetSecondsPer10Min ? "met" : "MISSED",
                 std::thread::hardware_concurrency());
    // "identical" means the best default-path run and the best baseline run gave exactly the same
    // result under sameResult.
    std::printf ("  result: %s, %.2f cents, %.2f BPM%s, peakiness %.2f, %d voiced frames; %s on both paths\n",
                 plix::keyName (best.result.key).c_str(), best.result.tuningCents, best.result.bpm,
                 best.result.bpmFromLoop ? " (loop)" : "", best.result.onsetPeakiness, best.result.voicedFrames,
                 sameResult (best.result, baseline.result) ? "identical" : "DIFFERENT");

    // Digital silence after loud music: the filter state decays into subnormal values, which the
    // CPU computes far more slowly unless the decimator steps over their repeating cycle.
    const double silentTailMusicMinutes = minutes / 10.0;
    const EngineRun bestTail = bestRun (minutes, silentTailMusicMinutes, repetitions);
    std::printf ("  %.1f min of music then %.1f min of digital silence: %.3f s  ->  %.3f s per 10 min\n",
                 silentTailMusicMinutes, minutes - silentTailMusicMinutes, bestTail.total(), per10Min (bestTail.total()));

    std::printf ("\nMemory (heap above the start of each run)\n");
    const EngineRun* const runs[] = { &shortRun, &best };
    for (const EngineRun* run : runs)
    {
        // The run is told apart by its address; shortRun fed a tenth of the minutes.
        const double m = run == &shortRun ? minutes / 10.0 : minutes;
        std::printf ("  %5.1f min: held after feeding %.2f MiB = onset curve %.2f MiB + rest %.2f MiB;"
                     " peak while feeding %.2f MiB, with finish %.2f MiB\n",
                     m, mib (run->liveAfterFeeding), mib (run->onsetCurveBytes),
                     mib (run->liveAfterFeeding - run->onsetCurveBytes), mib (run->peakWhileFeeding),
                     mib (run->peakOverall));
    }
    // peakOverall is never below liveAfterFeeding, because the peak follows every live value since
    // the run's reset. The difference is what finish holds on top of feeding.
    const size_t finishExtra = best.peakOverall - best.liveAfterFeeding;
    // The max with 1 keeps the per-value division defined when no onset values were collected.
    std::printf ("  heap peak for %.1f min: %.2f MiB; finish adds %.2f MiB above what feeding holds, %.1f bytes per onset"
                 " value (%zu values)\n",
                 minutes, mib (best.peakOverall), mib (finishExtra),
                 static_cast<double> (finishExtra) / static_cast<double> (std::max<size_t> (best.onsetValues, 1)),
                 best.onsetValues);
    std::printf ("  process peak RSS %.1f MiB (includes the generator and the C++ runtime)\n",
                 static_cast<double> (rssAfterEngine) / 1024.0);

    // Stage split on the same signal held in memory.
    plix::SyntheticMusic music (benchMusic());
    // The whole signal is rendered up front, so timeStages measures only the stages and not the
    // generator.
    const auto input = music.render (audioSeconds);
    const Stages s = timeStages (input, repetitions);
    // The sum leaves out the baseline and log1p-alone times. The baseline stages repeat the same
    // work on another path, and the log1p time is already inside the onset frames.
    const double sum = s.decimation + s.keyFrames + s.keyResult + s.onsetFrames + s.estimate;
    auto line = [&] (const char* name, double t) {
        std::printf ("  %-34s %7.3f s  %5.1f %%\n", name, t, 100.0 * t / sum);
    };
    auto baselineLine = [&] (const char* name, double t, double vectorTime) {
        // The ratio is the baseline time over the default path's time; for example, 0.3 s against
        // 0.1 s prints 3.0x.
        std::printf ("  %-34s %7.3f s  (%.1fx the %s)\n", name, t, t / vectorTime, pathName);
    };
    std::printf ("\nStages, each alone on the same %.1f min (%s; the sum is the engine's work)\n", minutes, pathName);
    line ("decimation (4 biquads, 44.1 kHz)", s.decimation);
    line ("key frames (16384-point, hop 4096)", s.keyFrames);
    baselineLine ("  key frames, baseline path", s.keyFramesBaseline, s.keyFrames);
    line ("key result (chroma, tuning, search)", s.keyResult);
    line ("onset frames (512-point, hop 64)", s.onsetFrames);
    baselineLine ("  onset frames, baseline path", s.onsetFramesBaseline, s.onsetFrames);
    // Nanoseconds per value: 0.05 s over 10,000,000 values prints 5.00.
    std::printf ("  %-34s %7.3f s  (%.2f ns per value, %zu values; inside the onset frames)\n", "  their log1p alone",
                 s.log1p, 1e9 * s.log1p / static_cast<double> (s.log1pValues), s.log1pValues);
    std::printf ("  %-34s %7.3f s  (%.2f ns per value)\n", "  their log1p alone, baseline path", s.log1pBaseline,
                 1e9 * s.log1pBaseline / static_cast<double> (s.log1pValues));
    line ("tempo estimate", s.estimate);
    std::printf ("  %-34s %7.3f s\n", "sum", sum);
    return 0;
}
