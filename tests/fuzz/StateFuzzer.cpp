// Feeds arbitrary bytes to the processor's state restore. A blob that is refused must change
// nothing; one that is accepted must save again into a blob that restores to the same values.

#include "plugin/PlixAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

using plix::AnalysisSummary;
using plix::PlixAudioProcessor;

// Distinct from every value a restore can produce on its own, so any write shows.
const char* const sentinelState = "<PLIX valid=\"1\" file=\"sentinel &amp; &#233;\" tonic=\"7\" minor=\"1\""
                                  " referenceHz=\"433.25\" tuningCents=\"-17.5\" tempoValid=\"1\" bpm=\"97.125\""
                                  " bpmFromLoop=\"1\" showRelative=\"1\" tempoOctave=\"-2\"/>";
// wasAccepted relies on this value: if it is still stored after setStateInformation, the blob was
// refused.
constexpr int sentinelAnalysisState = plix::failed; // a restore only ever stores idle or ready

// Aborting makes the fuzzer record the current input as a crash.
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
}

void check (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

// Layout: a fixed marker int, the XML length, the XML, then a zero byte. That is 9 bytes beyond
// the text, which matches the length check in run.
juce::MemoryBlock wrap (const char* xml)
{
    const auto length = (std::uint32_t) std::strlen (xml);
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) length);
    out.write (xml, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

bool sameDouble (double a, double b)
{
    // NaN never equals itself, so two NaNs are treated as the same.
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);

    if (a == b)
        return true;

    // Saved doubles carry about 16 significant digits, but the reader keeps 18 digits counting the
    // zeros after the point, so a value just above 1e-5 keeps only 14. It flushes below 1e-308.
    constexpr double flushedBelow = 1.0e-307;
    // Allows, for example, a difference of up to 1.2e-11 at a bpm of 120.
    constexpr double relativeTolerance = 1.0e-13;
    if (std::abs (a) < flushedBelow && std::abs (b) < flushedBelow)
        return true;

    return std::abs (a - b) <= relativeTolerance * std::max (std::abs (a), std::abs (b));
}

bool sameSummary (const AnalysisSummary& a, const AnalysisSummary& b)
{
    return a.valid == b.valid && a.fileName == b.fileName && a.key.tonic == b.key.tonic
           && a.key.minor == b.key.minor && sameDouble (a.referenceHz, b.referenceHz)
           && sameDouble (a.tuningCents, b.tuningCents) && a.tempoValid == b.tempoValid
           && sameDouble (a.bpm, b.bpm) && a.bpmFromLoop == b.bpmFromLoop;
}

// memcmp also tells -0.0 from 0.0 and separates NaN bit patterns, which == does not; it is used
// where nothing may change at all.
bool bitIdentical (const AnalysisSummary& a, const AnalysisSummary& b)
{
    return a.valid == b.valid && a.fileName == b.fileName && a.key.tonic == b.key.tonic
           && a.key.minor == b.key.minor && std::memcmp (&a.referenceHz, &b.referenceHz, sizeof (double)) == 0
           && std::memcmp (&a.tuningCents, &b.tuningCents, sizeof (double)) == 0 && a.tempoValid == b.tempoValid
           && std::memcmp (&a.bpm, &b.bpm, sizeof (double)) == 0 && a.bpmFromLoop == b.bpmFromLoop;
}

void print (const char* label, const AnalysisSummary& s)
{
    // %.17g prints enough digits to tell any two doubles apart.
    std::fprintf (stderr, "%s: valid %d file '%s' tonic %d minor %d referenceHz %.17g tuningCents %.17g"
                          " tempoValid %d bpm %.17g bpmFromLoop %d\n",
                  label, (int) s.valid, s.fileName.toRawUTF8(), (int) s.key.tonic, (int) s.key.minor,
                  s.referenceHz, s.tuningCents, (int) s.tempoValid, s.bpm, (int) s.bpmFromLoop);
}

// target gets the fuzz input; copy gets the blob that target saves again. framework is declared
// first, so it is set up before both processors and torn down after them.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI framework;
    PlixAudioProcessor target;
    PlixAudioProcessor copy;
    juce::MemoryBlock sentinelBlob = wrap (sentinelState);
    AnalysisSummary sentinel;

    // The sentinel is restored once to learn the summary a restore really yields after parsing, so
    // refused blobs can later be compared bit for bit. Tonic 7 confirms the sentinel was accepted.
    Harness()
    {
        target.setStateInformation (sentinelBlob.getData(), (int) sentinelBlob.getSize());
        sentinel = target.getSummary();
        check (sentinel.valid && sentinel.key.tonic == 7, "the sentinel state does not restore");
    }

    void prime (PlixAudioProcessor& p)
    {
        p.setStateInformation (sentinelBlob.getData(), (int) sentinelBlob.getSize());
        // Stored after the restore, which itself sets the state to idle or ready.
        p.state.store (sentinelAnalysisState);
    }

    static bool wasAccepted (const PlixAudioProcessor& p) { return p.state.load() != sentinelAnalysisState; }

    static void checkRestored (const PlixAudioProcessor& p)
    {
        const auto s = p.getSummary();
        // A valid result must leave the state at ready, and an invalid one at idle.
        check (p.state.load() == (s.valid ? plix::ready : plix::idle), "state does not follow the result");
        check (s.key.tonic >= 0 && s.key.tonic <= 11, "tonic out of range");
        check (s.key.minor == 0 || s.key.minor == 1, "minor flag not 0 or 1");
        check (p.tempoOctave.load() >= -2 && p.tempoOctave.load() <= 2, "tempo octave out of range");
        check (p.getStatusMessage().isEmpty(), "status not emptied");

        if (! s.valid)
            check (bitIdentical (s, AnalysisSummary {}), "a state without a result kept result fields");
    }

    void run (const std::uint8_t* data, std::size_t size)
    {
        prime (target);
        // setStateInformation takes an int, so inputs longer than INT_MAX are cut to that size.
        target.setStateInformation (data, (int) std::min (size, (std::size_t) 0x7fffffff));

        if (! wasAccepted (target))
        {
            check (bitIdentical (target.getSummary(), sentinel), "a refused blob changed the summary");
            // The sentinel set showRelative to 1 and tempoOctave to -2; both must survive.
            check (target.showRelative.load() && target.tempoOctave.load() == -2, "a refused blob changed the options");
            return;
        }

        checkRestored (target);

        juce::MemoryBlock saved;
        target.getStateInformation (saved);
        juce::MemoryBlock again;
        target.getStateInformation (again);
        // Saving must be deterministic, or the round trip below would prove nothing.
        check (saved == again, "saving twice gave different blobs");
        // More than 9 bytes means at least one byte of XML after the header and terminator.
        check (saved.getSize() > 9, "saved blob too short");

        std::uint32_t length = 0;
        // memcpy avoids an unaligned read; bytes 4 to 7 hold the length, stored little-endian.
        std::memcpy (&length, static_cast<const char*> (saved.getData()) + 4, sizeof (length));
        check (juce::ByteOrder::swapIfBigEndian (length) == saved.getSize() - 9, "length field does not match");

        // copy is primed too, so a refusal shows the same way as it does for target.
        prime (copy);
        copy.setStateInformation (saved.getData(), (int) saved.getSize());
        check (wasAccepted (copy), "a saved blob was refused");
        checkRestored (copy);
        if (! sameSummary (copy.getSummary(), target.getSummary()))
        {
            print ("restored", target.getSummary());
            print ("saved and restored", copy.getSummary());
            // The +8 skips the marker and length fields, so only the XML text is printed.
            std::fprintf (stderr, "saved: %s\n", saved.toString().toRawUTF8() + 8);
            fail ("summary changed on save and restore");
        }
        check (copy.showRelative.load() == target.showRelative.load(), "show-relative changed on save and restore");
        check (copy.tempoOctave.load() == target.tempoOctave.load(), "tempo octave changed on save and restore");
        check (copy.state.load() == target.state.load(), "state changed on save and restore");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Built on the first call only, so the framework starts once per fuzzing run.
    static Harness harness; // one framework and two processors for the whole run
    harness.run (data, size);
    return 0;
}
