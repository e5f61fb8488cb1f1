#include "editor/PlixAudioProcessorEditor.h"

namespace plix
{

PlixAudioProcessorEditor::PlixAudioProcessorEditor (PlixAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor), processorRef (processor)
{
    setSize (460, 320);
}

PlixAudioProcessorEditor::~PlixAudioProcessorEditor() = default;

void PlixAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

} // namespace plix
