// Tempo, tuning and key texts of the result window.
#include "editor/DisplayText.h"
#include "editor/PlixAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <limits>

namespace plix
{
namespace
{

struct BpmCase
{
    double bpm;
    const char* expected;
};

TEST (FormatBpm, WholeWithinToleranceElseOneDecimal)
{
    const double inf = std::numeric_limits<double>::infinity();
    const BpmCase cases[] = {
        { 120.0, "120 BPM" },
        { 120.05, "120 BPM" },   // just below 0.05 away in double
        { 120.06, "120.1 BPM" },
        { 0.05, "0.1 BPM" },      // exactly 0.05 away is not whole
        { 2.05, "2 BPM" },
        { 99.949, "99.9 BPM" },
        { 127.5, "127.5 BPM" },
        { 31.875, "31.9 BPM" },
        { 0.0, "0 BPM" },
        { -0.02, "0 BPM" },
        { -120.0, "-120 BPM" },
        { -0.5, "-0.5 BPM" },
        // Whole numbers are written as integers only while they fit a 32-bit int.
        { 2147483647.0, "2147483647 BPM" },
        { 2147483647.02, "2147483647 BPM" },
        { 2147483647.98, "2147483648.0 BPM" },
        { -2147483648.0, "-2147483648 BPM" },
        { 2147483648.0, "2147483648.0 BPM" },
        { 2147483647.5, "2147483647.5 BPM" },
        { -2147483649.0, "-2147483649.0 BPM" },
        { 3.0e12, "3000000000000.0 BPM" },
        { inf, "inf BPM" },
        { -inf, "-inf BPM" },
        { std::numeric_limits<double>::quiet_NaN(), "nan BPM" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        EXPECT_EQ (formatBpm (c.bpm), juce::String (c.expected));
        EXPECT_EQ (PlixAudioProcessorEditor::formatBpm (c.bpm), juce::String (c.expected));
    }
}

struct TuningCase
{
    double referenceHz;
    double cents;
    const char* expected;
};

TEST (TuningText, SignOnlyForNonNegativeCents)
{
    const TuningCase cases[] = {
        { 441.2726, 5.0, "A = 441.3 Hz   (+5.0 cents)" },
        { 440.0, 0.0, "A = 440.0 Hz   (+0.0 cents)" },
        { 436.8749, -12.34, "A = 436.9 Hz   (-12.3 cents)" },
        { 439.9898, -0.04, "A = 440.0 Hz   (-0.0 cents)" },
        { 440.0, -0.0, "A = 440.0 Hz   (-0.0 cents)" }, // passes >= 0 but prints its own minus: no "+-"
        { 440.0, std::numeric_limits<double>::quiet_NaN(), "A = 440.0 Hz   (nan cents)" },
        { 0.0, 49.96, "A = 0.0 Hz   (+50.0 cents)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (tuningText (c.referenceHz, c.cents), juce::String (c.expected));
    }
}

TEST (OneDecimalText, FixedNotationForAnyMagnitude)
{
    EXPECT_EQ (oneDecimalText (436.8749), "436.9");
    EXPECT_EQ (oneDecimalText (-0.04), "-0.0");
    EXPECT_EQ (oneDecimalText (0.35), "0.3"); // rounded from the binary value just below 0.35

    // Within the framework's buffer the text is exactly the framework's.
    for (double v : { 0.0, -0.0, 0.05, 0.25, 0.15, -12.34, 441.2726, 2.5e-7, 1.0e6, 123456789.96, -1.0e44 })
        EXPECT_EQ (oneDecimalText (v), juce::String (v, 1)) << v;

    // Values from a restored state can be far too long for a fixed-size buffer: no digit may be lost.
    const juce::String huge = oneDecimalText (1.0e300);
    EXPECT_EQ (huge.length(), 303);
    EXPECT_TRUE (huge.startsWith ("1000000000000000052504760255204420248704468581108159"));
    EXPECT_TRUE (huge.endsWith (".0"));
    EXPECT_EQ (oneDecimalText (-std::numeric_limits<double>::max()).length(), 312);
    EXPECT_TRUE (formatBpm (1.0e300).endsWith (".0 BPM"));
}

TEST (DisplayText, NonAsciiTextsCarryTheirCodePoints)
{
    EXPECT_EQ (noResultKeyText().length(), 1);
    EXPECT_EQ (noResultKeyText()[0], (juce::juce_wchar) 0x2013);
    EXPECT_EQ (loadButtonText().length(), 10);
    EXPECT_EQ (loadButtonText().getLastCharacter(), (juce::juce_wchar) 0x2026);
    EXPECT_TRUE (loadButtonText().startsWith ("Load File"));
    EXPECT_EQ (relativeButtonText().length(), 14);
    EXPECT_EQ (relativeButtonText().getLastCharacter(), (juce::juce_wchar) 0x21c5);
    EXPECT_TRUE (relativeButtonText().startsWith ("Relative Key "));

    const juce::String hint = dropHintText();
    EXPECT_EQ (hint.indexOfChar ((juce::juce_wchar) 0x2014), 24);
    EXPECT_EQ (hint.substring (0, 24), "Drop an audio file here ");
    EXPECT_EQ (hint.substring (25), " WAV, AIFF, FLAC, MP3, Ogg");
}

} // namespace
} // namespace plix
