/*
 * Implements a test-only audio format whose reader is driven by a FaultScript. setScript files
 * each script under its file's full path in a global map. createReaderFor finds the script when a
 * FileInputStream on that path is opened and hands it, shared, to a FaultReader. The reader
 * synthesises a chord per channel, logs every read into the script, and can hold, throw or fail at
 * chosen read indices. Tests block on the script's condition variable, which the reader signals
 * when it starts holding and when it is destroyed; waitForOutcome instead polls the processor's
 * state.
 */
#include "FaultFormat.h"

#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <thread>

namespace plix
{
namespace
{
const char* const faultFormatName = "Fault";
const char* const faultExtension = ".fault";

// Guards every access to scripts, which setScript and createReaderFor may reach from different
// threads.
std::mutex scriptsMutex;
// Keyed by full path, so calling setScript again for the same path replaces the earlier script;
// FileAnalysisTest relies on this when it reuses a name.
std::map<juce::String, std::shared_ptr<FaultScript>> scripts;

// An A minor chord held for the whole file.
constexpr double chordHz[] = { 220.0, 261.6255653005986, 329.6275569128699 };
// Three partials of 0.2 each sum to at most 0.6 on channel 0.
constexpr double chordLevel = 0.2;
// Channel c is raised by c*10 cents; channel 1's frequencies are multiplied by 2^(10/1200), about
// 1.0058.
constexpr double channelDetuneCents = 10.0;
// Channel c is scaled by 1 + 0.25c, so channel 2 peaks at no more than 0.6 * 1.5 = 0.9.
constexpr double channelLevelStep = 0.25;
constexpr double twoPi = 6.283185307179586;

class FaultReader : public juce::AudioFormatReader
{
public:
    // Copies the script's values into the base fields unchecked, so tests can present a negative
    // length, a NaN rate or 0x80000000 channels to the processor.
    FaultReader (juce::InputStream* source, std::shared_ptr<FaultScript> s)
        : juce::AudioFormatReader (source, faultFormatName), script (std::move (s))
    {
        sampleRate = script->sampleRate;
        lengthInSamples = script->length;
        numChannels = script->channels;
        // Declaring 32-bit float data lets readSamples write floats through the int* channel
        // pointers it is given.
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~FaultReader() override
    {
        // Sets the flag and notifies under the lock, so waitUntilReaderDestroyed cannot miss the
        // change.
        const std::lock_guard<std::mutex> lock (script->mutex);
        script->readerDestroyed = true;
        script->changed.notify_all();
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        int index = 0;
        {
            const std::lock_guard<std::mutex> lock (script->mutex);
            // The read is logged before any fault fires, so a failing, throwing or held read still
            // shows up in readsSoFar. Its index is its position in that log.
            index = (int) script->reads.size();
            script->reads.emplace_back (startSampleInFile, numSamples);
        }

        // Each fault index defaults to -1, which no index reaches. The hold comes first, so one
        // index can hold and then throw or fail.
        if (index == script->holdRead)
            hold();

        if (index == script->throwRead)
            throw std::bad_alloc();

        if (index == script->failRead)
            return false;

        for (int c = 0; c < numDestChannels; ++c)
        {
            // The offset is applied after the cast, so it counts floats.
            auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

            for (int i = 0; i < numSamples; ++i)
                out[i] = sampleAt (c, startSampleInFile + i);
        }

        return true;
    }

private:
    float sampleAt (int channel, int64_t frame) const
    {
        // Only channel 0, and only frames below blankUntil, are blanked: even frames get NaN and
        // odd frames get infinity.
        if (channel == 0 && frame < script->blankUntil)
        {
            if (! script->blankNonFinite)
                return 0.0f;

            return frame % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        }

        // Checked after blanking, so a silent script can still carry non-finite samples at the
        // start.
        if (script->silent)
            return 0.0f;

        // Each channel is tuned a little sharper and louder than the one before, so the mix shows.
        const double t = (double) frame / script->sampleRate;
        // With frequencies at 220, 261.63 and 329.63 Hz, channel 1 sounds about 221.3, 263.1 and
        // 331.5 Hz.
        const double detune = std::pow (2.0, channel * channelDetuneCents / 1200.0);
        double value = 0.0;

        for (double hz : chordHz)
            value += chordLevel * std::sin (twoPi * hz * detune * t);

        return (float) (value * (1.0 + channelLevelStep * channel));
    }

    // Sets holding and notifies so waitUntilHolding wakes, then polls every millisecond until the
    // hold mode lets it go.
    void hold()
    {
        {
            const std::lock_guard<std::mutex> lock (script->mutex);
            script->holding = true;
            script->changed.notify_all();
        }

        const auto start = std::chrono::steady_clock::now();
        auto* thread = juce::Thread::getCurrentThread();

        for (;;)
        {
            if (script->holdMode == FaultScript::Hold::untilStopRequested)
            {
                // On a thread that is not a juce::Thread the hold ends at the first check.
                if (thread == nullptr || thread->threadShouldExit())
                    break;
            }
            else if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds (script->holdMilliseconds))
            {
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        // holding is cleared without a notify; only waits for holding to become true use the
        // condition variable.
        const std::lock_guard<std::mutex> lock (script->mutex);
        script->holding = false;
    }

    std::shared_ptr<FaultScript> script;
};
} // namespace

bool FaultScript::waitUntilHolding (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock (mutex);
    // The predicate is tested before waiting, so this returns true at once if already holding, and
    // false only when the timeout passes first.
    return changed.wait_for (lock, timeout, [this] { return holding; });
}

bool FaultScript::waitUntilReaderDestroyed (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, timeout, [this] { return readerDestroyed; });
}

std::vector<std::pair<int64_t, int>> FaultScript::readsSoFar()
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Returns a copy made under the lock, so the caller can inspect it while the reader keeps
    // appending.
    return reads;
}

bool FaultScript::wasReaderDestroyed()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return readerDestroyed;
}

FaultFormat::FaultFormat() : juce::AudioFormat (faultFormatName, faultExtension) {}

void FaultFormat::setScript (const juce::File& file, std::shared_ptr<FaultScript> script)
{
    const std::lock_guard<std::mutex> lock (scriptsMutex);
    scripts[file.getFullPathName()] = std::move (script);
}

juce::AudioFormatReader* FaultFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    std::shared_ptr<FaultScript> script;

    // Only FileInputStream sources can match a script; any other stream is refused.
    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (source))
    {
        const std::lock_guard<std::mutex> lock (scriptsMutex);
        const auto found = scripts.find (fileStream->getFile().getFullPathName());

        if (found != scripts.end())
            script = found->second;
    }

    if (script == nullptr)
    {
        // Honours the base contract: when opening fails, the stream is deleted only if the caller
        // asked for that.
        if (deleteStreamIfOpeningFails)
            delete source;

        return nullptr;
    }

    // The reader takes ownership of source through the AudioFormatReader base.
    return new FaultReader (source, std::move (script));
}

juce::File makeFaultFile (const juce::File& folder, const juce::String& name, std::shared_ptr<FaultScript> script)
{
    auto file = folder.getChildFile (name);
    // The content is never read; the file only has to exist so it can be opened as a stream.
    file.replaceWithText ("fault");
    FaultFormat::setScript (file, std::move (script));
    return file;
}

bool waitForOutcome (const PlixAudioProcessor& processor, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    // Polls every 2 ms against a deadline fixed on entry; ready and failed both count as an
    // outcome.
    while (std::chrono::steady_clock::now() < deadline)
    {
        const int s = processor.state.load();

        if (s == ready || s == failed)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return false;
}

} // namespace plix
