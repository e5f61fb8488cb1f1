#pragma once

#include "plugin/PlixAudioProcessor.h"

namespace plix
{

// One analysis of one file; the processor owns it and always stops it before deleting it.
class PlixAudioProcessor::AnalysisThread : public juce::Thread
{
public:
    AnalysisThread (PlixAudioProcessor& ownerToUse, const juce::File& file);

    void run() override;

private:
    PlixAudioProcessor& owner;
    juce::File fileToAnalyse;
};

} // namespace plix
