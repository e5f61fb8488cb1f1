#include "plugin/PlixAudioProcessor.h"

#include "plugin/StateFormat.h"

#include <algorithm>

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
constexpr int lowestTempoOctave = -2;
constexpr int highestTempoOctave = 2;

juce::var property (const juce::ValueTree& tree, const char* key, const juce::var& fallback)
{
    return tree.getProperty (juce::Identifier (key), fallback);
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

    stopAnalysis();

    const auto tree = juce::ValueTree::fromXml (*xml);
    const juce::var noText;

    AnalysisSummary s;
    s.valid = stateformat::toBool (property (tree, validKey, false));

    if (s.valid)
    {
        s.fileName = property (tree, fileKey, noText).toString();
        s.key.tonic = stateformat::clampedInt (property (tree, tonicKey, lowestTonic), lowestTonic, highestTonic);
        s.key.minor = stateformat::toBool (property (tree, minorKey, false)) ? 1 : 0;
        s.referenceHz = stateformat::toDouble (property (tree, referenceHzKey, s.referenceHz));
        s.tuningCents = stateformat::toDouble (property (tree, tuningCentsKey, s.tuningCents));
        s.tempoValid = stateformat::toBool (property (tree, tempoValidKey, false));
        s.bpm = stateformat::toDouble (property (tree, bpmKey, s.bpm));
        s.bpmFromLoop = stateformat::toBool (property (tree, bpmFromLoopKey, false));
    }

    const bool restoredShowRelative = stateformat::toBool (property (tree, showRelativeKey, false));
    const int restoredTempoOctave = stateformat::clampedInt (property (tree, tempoOctaveKey, 0),
                                                             lowestTempoOctave, highestTempoOctave);

    {
        const juce::ScopedLock lock (summaryLock);
        summary = s;
        statusMessage = {};
    }

    showRelative.store (restoredShowRelative);
    tempoOctave.store (restoredTempoOctave);
    state.store (s.valid ? ready : idle);
}

} // namespace plix
