#pragma once

#include "plugin/PlixAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plix
{

// Placeholder window until the real editor lands.
class PlixAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit PlixAudioProcessorEditor (PlixAudioProcessor& processor);
    ~PlixAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    PlixAudioProcessor& processorRef;
};

} // namespace plix
