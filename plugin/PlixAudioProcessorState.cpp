#include "plugin/PlixAudioProcessor.h"

#include "plugin/StateFormat.h"

namespace plix
{
namespace
{

const char* const stateType = "PLIX";
const char* const versionKey = "version";
const char* const validKey = "valid";
const char* const fileKey = "file";
const char* const tonicKey = "tonic";
const char* const minorKey = "minor";
const char* const referenceHzKey = "referenceHz";
const char* const tuningCentsKey = "tuningCents";
const char* const tempoValidKey = "tempoValid";
const char* const bpmKey = "bpm";
const char* const bpmFromLoopKey = "bpmFromLoop";
const char* const showRelativeKey = "showRelative";
const char* const tempoOctaveKey = "tempoOctave";

constexpr int stateVersion = 1;
constexpr int lowestTonic = 0;
constexpr int highestTonic = 11;

// The restore reads each key straight from the parsed element: the first attribute of that exact
// name, as a property tree made from it would give. Making the tree would also decode attributes
// named "base64:..." into blocks of whatever size their text names, and convert every child.
bool boolAttribute (const juce::XmlElement& e, const char* key)
{
    return e.hasAttribute (key) && stateformat::readBool (e.getStringAttribute (key));
}

int intAttribute (const juce::XmlElement& e, const char* key, int fallback, int lowest, int highest)
{
    return e.hasAttribute (key) ? stateformat::readClampedInt (e.getStringAttribute (key), lowest, highest)
                                : fallback;
}

double doubleAttribute (const juce::XmlElement& e, const char* key, double fallback)
{
    return e.hasAttribute (key) ? stateformat::leadingDouble (e.getStringAttribute (key)) : fallback;
}

} // namespace

void PlixAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto s = getSummary();

    juce::ValueTree tree { juce::Identifier (stateType) };
    tree.setProperty (versionKey, stateVersion, nullptr);
    tree.setProperty (validKey, s.valid, nullptr);

    if (s.valid)
    {
        tree.setProperty (fileKey, s.fileName, nullptr);
        tree.setProperty (tonicKey, (int) s.key.tonic, nullptr);
        tree.setProperty (minorKey, s.key.minor == 1, nullptr);
        tree.setProperty (referenceHzKey, stateformat::doubleValue (s.referenceHz), nullptr);
        tree.setProperty (tuningCentsKey, stateformat::doubleValue (s.tuningCents), nullptr);
        tree.setProperty (tempoValidKey, s.tempoValid, nullptr);
        tree.setProperty (bpmKey, stateformat::doubleValue (s.bpm), nullptr);
        tree.setProperty (bpmFromLoopKey, s.bpmFromLoop, nullptr);
    }

    tree.setProperty (showRelativeKey, showRelative.load(), nullptr);
    tree.setProperty (tempoOctaveKey, tempoOctave.load(), nullptr);

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void PlixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Every check comes before anything is touched: a refused blob leaves a running analysis be.
    const auto xml = stateformat::parseBlob (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (stateType))
        return;

    // The stop and every store under one hold of the lock: an analysis start on the message thread
    // cannot slip in between and leave its run going behind the restored values.
    const juce::ScopedLock lock (threadLock);
    stopAnalysisThreadLocked();

    const auto& root = *xml;
    AnalysisSummary s;
    s.valid = boolAttribute (root, validKey);

    if (s.valid)
    {
        s.fileName = root.getStringAttribute (fileKey);
        s.key.tonic = intAttribute (root, tonicKey, lowestTonic, lowestTonic, highestTonic);
        s.key.minor = boolAttribute (root, minorKey) ? 1 : 0;
        s.referenceHz = doubleAttribute (root, referenceHzKey, s.referenceHz);
        s.tuningCents = doubleAttribute (root, tuningCentsKey, s.tuningCents);
        s.tempoValid = boolAttribute (root, tempoValidKey);
        s.bpm = doubleAttribute (root, bpmKey, s.bpm);
        s.bpmFromLoop = boolAttribute (root, bpmFromLoopKey);
    }

    const bool restoredShowRelative = boolAttribute (root, showRelativeKey);
    const int restoredTempoOctave = intAttribute (root, tempoOctaveKey, 0, minTempoOctave, maxTempoOctave);

    {
        const juce::ScopedLock summaryGuard (summaryLock);
        summary = s;
        statusMessage = {};
    }

    showRelative.store (restoredShowRelative);
    tempoOctave.store (restoredTempoOctave);
    state.store (s.valid ? ready : idle);
}

} // namespace plix
