/*
 * Helpers for the editor tests: they build analysis summaries, make and remove a scratch folder,
 * write a synthetic WAV or a file that is not audio, wait for the processor's background analysis,
 * and step the message queue by hand. restoreState packs a summary and the display options into a
 * ValueTree, wraps its XML as binary and passes that to setStateInformation, as a host hands back
 * saved state. The waiting helpers poll against the millisecond counter, so their timeouts are
 * approximate.
 */
#include "EditorTestSupport.h"

#include <cmath>

namespace juce
{
// The pump helpers below call this one message at a time; they take a false result as nothing
// dispatched and sleep for a millisecond.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace plix
{

// The result is always marked valid; every other field is copied as given.
AnalysisSummary makeSummary (const juce::String& fileName, Key key, double referenceHz, double tuningCents,
                             bool tempoValid, double bpm, bool bpmFromLoop)
{
    AnalysisSummary s;
    s.valid = true;
    s.fileName = fileName;
    s.key = key;
    s.referenceHz = referenceHz;
    s.tuningCents = tuningCents;
    s.tempoValid = tempoValid;
    s.bpm = bpm;
    s.bpmFromLoop = bpmFromLoop;
    return s;
}

// With false, getNonexistentChildFile picks a name not yet on disk, so leftover or concurrent test
// folders do not collide.
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("plix-editor-test", "", false))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    // Also removes every file a test added beneath the folder.
    folder.deleteRecursively();
}

juce::File makeEmptyFile (const juce::File& f)
{
    // The parent is created first, so a path inside subfolders that do not exist yet still works.
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("not audio");
    return f;
}

// At 44100 Hz, beatFrames is 22050 (half a second, so 120 BPM), and each 400-frame click is a
// decaying 2 kHz tone. The peak is 3 × 0.2 + 0.3 = 0.9, so the 16-bit samples never clip.
juce::File writeMusicWav (const juce::File& f, double seconds)
{
    constexpr double rate = 44100.0;
    constexpr double twoPi = 6.283185307179586;
    const double chord[] = { 220.0, 261.6255653005986, 329.6275569128699 }; // A3 C4 E4
    // Truncates, so 2.0 seconds gives 88200 frames.
    const int frames = (int) (seconds * rate);
    const int beatFrames = (int) (rate / 2.0);
    const int clickFrames = 400;

    juce::AudioBuffer<float> buffer (1, frames);
    auto* out = buffer.getWritePointer (0);
    for (int i = 0; i < frames; ++i)
    {
        double v = 0.0;
        for (double hz : chord)
            v += 0.2 * std::sin (twoPi * hz * (double) i / rate);
        const int sinceBeat = i % beatFrames;
        if (sinceBeat < clickFrames)
            v += 0.3 * (1.0 - (double) sinceBeat / clickFrames) * std::sin (twoPi * 2000.0 * (double) i / rate);
        out[i] = (float) v;
    }

    // FileOutputStream writes at the end of an existing file, so the old file is removed first.
    f.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (f), rate, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return f;
}

bool waitForAnalysisEnd (PlixAudioProcessor& p, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Also returns true at once if no analysis was ever started.
    while (p.state.load() == AnalysisState::analysing)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

void pumpMessages (int ms)
{
    // runDispatchLoop cannot be restarted once stopped, and the build has no modal loops; this is
    // the framework's own step of its dispatch loop.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    // Checks the condition after every message, so a slow machine only waits longer.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The condition is checked before any dispatch, so this returns true immediately if it already
    // holds.
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

void restoreState (PlixAudioProcessor& p, const AnalysisSummary& s, bool showRelative, int tempoOctave)
{
    juce::ValueTree tree ("PLIX");
    tree.setProperty ("version", 1, nullptr);
    tree.setProperty ("valid", s.valid, nullptr);
    // Result fields are written only for a valid summary, so an invalid one restores with none of
    // them.
    if (s.valid)
    {
        tree.setProperty ("file", s.fileName, nullptr);
        tree.setProperty ("tonic", (int) s.key.tonic, nullptr);
        // Stored as a bool that is true only when minor is exactly 1.
        tree.setProperty ("minor", s.key.minor == 1, nullptr);
        tree.setProperty ("referenceHz", s.referenceHz, nullptr);
        tree.setProperty ("tuningCents", s.tuningCents, nullptr);
        tree.setProperty ("tempoValid", s.tempoValid, nullptr);
        tree.setProperty ("bpm", s.bpm, nullptr);
        tree.setProperty ("bpmFromLoop", s.bpmFromLoop, nullptr);
    }
    tree.setProperty ("showRelative", showRelative, nullptr);
    tree.setProperty ("tempoOctave", tempoOctave, nullptr);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

} // namespace plix
