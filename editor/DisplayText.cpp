// Texts shown by the result window.
#include "editor/DisplayText.h"

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace plix
{

namespace
{
constexpr double wholeBpmTolerance = 0.05;
constexpr int decimalsShown = 1;
} // namespace

juce::String oneDecimalText (double value)
{
    // As juce::String (value, 1), whose fixed-size buffer cuts values beyond 48 characters short
    // (a restored state can bring any double); the classic locale keeps the decimal point a dot.
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << std::fixed << std::setprecision (decimalsShown) << value;
    return juce::String (text.str());
}

juce::String formatBpm (double bpm)
{
    const double rounded = std::round (bpm);

    // A restored state can carry any double; only whole numbers that fit an int32 are written as one.
    const bool fitsInt = rounded >= (double) std::numeric_limits<int32_t>::min()
                         && rounded <= (double) std::numeric_limits<int32_t>::max();

    const juce::String number = (fitsInt && std::abs (bpm - rounded) < wholeBpmTolerance)
                                    ? juce::String ((int) (int32_t) rounded)
                                    : oneDecimalText (bpm);
    return number + " BPM";
}

juce::String keyText (const Key& key)
{
    return juce::String::fromUTF8 (keyName (key).c_str());
}

juce::String relativeKeyText (const Key& otherKey)
{
    return "= " + keyText (otherKey) + "  (same scale)";
}

juce::String tuningText (double referenceHz, double tuningCents)
{
    const juce::String cents = oneDecimalText (tuningCents);

    // Negative zero passes the >= 0 test yet prints its own minus; one sign is enough.
    const juce::String sign = (tuningCents >= 0.0 && ! cents.startsWithChar ('-')) ? "+" : "";
    return "A = " + oneDecimalText (referenceHz) + " Hz   (" + sign + cents + " cents)";
}

juce::String tempoText (double bpm, bool bpmFromLoop, int tempoOctave)
{
    juce::String text = formatBpm (std::pow (2.0, (double) tempoOctave) * bpm);

    if (tempoOctave != 0)
        text << "   (detected: " << formatBpm (bpm) << ")";
    else if (bpmFromLoop)
        text << "   (from loop length)";

    return text;
}

juce::String noFileText()         { return "No file loaded"; }
juce::String noResultKeyText()    { return juce::String::fromUTF8 ("\xe2\x80\x93"); }
juce::String noTempoText()        { return "No tempo detected"; }
juce::String dropHintText()       { return juce::String::fromUTF8 ("Drop an audio file here \xe2\x80\x94 WAV, AIFF, FLAC, MP3, Ogg"); }
juce::String loadButtonText()     { return juce::String::fromUTF8 ("Load File\xe2\x80\xa6"); }
juce::String relativeButtonText() { return juce::String::fromUTF8 ("Relative Key \xe2\x87\x85"); }
juce::String halveButtonText()    { return "/2"; }
juce::String doubleButtonText()   { return "x2"; }
juce::String chooserTitle()       { return "Choose Audio File"; }

} // namespace plix
