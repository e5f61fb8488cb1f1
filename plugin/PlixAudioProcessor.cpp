#include "plugin/PlixAudioProcessor.h"

#include "editor/PlixAudioProcessorEditor.h"
#include "plugin/AnalysisThread.h"
#include "plugin/PathText.h"
#include "plugin/RegularFile.h"

namespace plix
{

PlixAudioProcessor::PlixAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    formatManager.registerBasicFormats();
}

PlixAudioProcessor::~PlixAudioProcessor()
{
    // In the body, so a run that finishes its final stores while we wait finds every member alive.
    stopAnalysis();
}

const juce::String PlixAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void PlixAudioProcessor::prepareToPlay (double, int) {}

void PlixAudioProcessor::releaseResources() {}

void PlixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();

    for (int channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double PlixAudioProcessor::getTailLengthSeconds() const { return 0.0; }

bool PlixAudioProcessor::acceptsMidi() const { return false; }

bool PlixAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* PlixAudioProcessor::createEditor()
{
    return new PlixAudioProcessorEditor (*this);
}

bool PlixAudioProcessor::hasEditor() const { return true; }

int PlixAudioProcessor::getNumPrograms() { return 1; }

int PlixAudioProcessor::getCurrentProgram() { return 0; }

void PlixAudioProcessor::setCurrentProgram (int) {}

const juce::String PlixAudioProcessor::getProgramName (int) { return {}; }

void PlixAudioProcessor::changeProgramName (int, const juce::String&) {}

bool PlixAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    if (out == juce::AudioChannelSet::mono())
        return true;

    return out == juce::AudioChannelSet::stereo();
}

AnalysisSummary PlixAudioProcessor::getSummary() const
{
    const juce::ScopedLock lock (summaryLock);
    return summary;
}

juce::String PlixAudioProcessor::getStatusMessage() const
{
    const juce::ScopedLock lock (summaryLock);
    return statusMessage;
}

juce::String PlixAudioProcessor::getSupportedWildcard() const
{
    return formatManager.getWildcardForAllFormats();
}

bool PlixAudioProcessor::canAnalyse (const juce::File& file) const
{
    // Asked before the extension is taken from the path, which the framework may not measure right.
    if (! isMeasuredRight (file.getFullPathName()))
        return false;

    // Not existsAsFile(): a FIFO or device passes it, and the analysis refuses those.
    if (! isRegularFile (file))
        return false;

    // The extension of the name the analysis shows, also where the framework cannot parse the path.
    return formatManager.findFormatForFileExtension (fileExtension (file)) != nullptr;
}

} // namespace plix

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new plix::PlixAudioProcessor();
}
