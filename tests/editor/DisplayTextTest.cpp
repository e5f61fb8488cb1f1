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
