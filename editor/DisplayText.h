#pragma once

#include "analysis/Key.h"

#include <juce_core/juce_core.h>

namespace plix
{

// The texts of the result window, kept free of widgets so each line can be checked on its own.

// Fixed notation with exactly one decimal, rounded from the exact value; negatives keep their sign ("-0.0").
juce::String oneDecimalText (double value);

// A tempo as "120 BPM" when it lies within 0.05 of a whole number, else "127.5 BPM".
juce::String formatBpm (double bpm);

juce::String keyText (const Key& key);

// "= E Major  (same scale)" for the other key of the relative pair.
juce::String relativeKeyText (const Key& otherKey);

// "A = 441.3 Hz   (+5.0 cents)"
juce::String tuningText (double referenceHz, double tuningCents);

// The detected tempo moved by tempoOctave octaves, with a note on where it came from.
juce::String tempoText (double bpm, bool bpmFromLoop, int tempoOctave);

juce::String noFileText();
juce::String noResultKeyText();
juce::String noTempoText();
juce::String dropHintText();
juce::String loadButtonText();
juce::String relativeButtonText();
juce::String halveButtonText();
juce::String doubleButtonText();
juce::String chooserTitle();

} // namespace plix
