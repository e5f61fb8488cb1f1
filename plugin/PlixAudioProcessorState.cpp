#include "plugin/PlixAudioProcessor.h"

namespace plix
{

void PlixAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void PlixAudioProcessor::setStateInformation (const void*, int) {}

} // namespace plix
