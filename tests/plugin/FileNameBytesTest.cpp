// File names whose bytes the framework's strings mis-measure: its UTF-8 decoder reads some
// sequences as U+0000 or as a shorter character, and its copies sized by that decoding then run
// past their end. A drop or a chooser hands such a path over as raw bytes.

#include "FaultFormat.h"
#include "TestFolder.h"
#include "plugin/PathText.h"
#include "plugin/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace plix
{
namespace
{

// Long enough after the bad bytes that a copy sized short runs past its allocation, not only
// into the rounding slack behind it.
const std::string tail = "-and-a-tail-long-enough-to-matter.wav";
const std::string replacement = "\xef\xbf\xbd"; // U+FFFD

std::string repeated (const std::string& unit, int times)
{
    std::string out;

    for (int i = 0; i < times; ++i)
        out += unit;

    return out;
}

juce::MemoryBlock shortWav()
{
    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 8000.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> tone (1, 16000);

    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (0.345 * i));

    writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    return bytes;
}

void writeFile (const std::string& path, const juce::MemoryBlock& bytes)
{
    std::FILE* out = std::fopen (path.c_str(), "wb");
    ASSERT_NE (out, nullptr) << path;
    EXPECT_EQ (std::fwrite (bytes.getData(), 1, bytes.getSize(), out), bytes.getSize());
    std::fclose (out);
}

// As a drop or a chooser builds it: the bytes as they are, no decoding.
juce::String rawString (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); }

// What the framework's decoder and stepping make of each: see isMeasuredRightByFramework and
// isSteppedAsDecodedByFramework.
TEST (FrameworkUtf8, TellsTheBytesItMismeasuresAndWhereItStepsOtherwise)
{
    const struct
    {
        const char* what;
        std::string bytes;
        bool measuredRight, steppedAsDecoded;
    } cases[] = {
        { "empty", "", true, true },
        { "ASCII", "/tmp//song.wav", true, true },
        { "well-formed UTF-8", "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\xb5", true, true },
        { "lead byte beyond U+10FFFF", "\xf5\xa1\xb0\xa1.wav", true, true },
        { "code point beyond U+10FFFF", "\xf4\x92\xa2\xa3.wav", true, true },
        { "surrogate", "\xed\xa0\x80", true, true },
        { "lead F8 with three continuations", "\xf8\x88\x80\x80", true, true },
        { "lone continuation byte", "loop\x85.wav", true, true },
        { "Latin-1 byte with two bytes after it", "caf\xe9.wav", true, false },
        { "lead cut short before ASCII", "\xc2x", true, false },
        // The stepping skips the first "//" that a search finds.
        { "leads before a search's target", "w\xc3\xf8" "a\xf8//.wav", true, false },
        { "lone 0x80", "a\x80", false, true },
        { "lead C0 alone", "\xc0x", false, false },
        { "lead E0 alone", "\xe0xyz", false, false },
        { "lead F0 alone", "\xf0xyz", false, false },
        { "overlong zero", "\xc0\x80", false, true },
        { "overlong zero, four bytes", "\xf0\x80\x80\x80", false, true },
        { "overlong letter", "\xc1\x81", false, true },
        { "cut short after one continuation", "\xe1\x81x", false, false },
        { "four-byte lead cut after one continuation", "\xf0\x90xy", false, false },
        { "lead announcing bytes past the end", "x\xf1/b", false, false },
        // Harmless for the name and extension, yet stepping over it lands past the terminator.
        { "Latin-1 byte last", "caf\xe9", false, false },
        // Decoding reads a valid U+0080; stepping over the E1 lands on its continuation byte.
        { "stepping lands inside a sequence", "\xe1x\xc2\x80yz", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (isMeasuredRightByFramework (c.bytes.data(), c.bytes.size()), c.measuredRight);
        EXPECT_EQ (isSteppedAsDecodedByFramework (c.bytes.data(), c.bytes.size()), c.steppedAsDecoded);
    }
}

// Random paths of the bytes that matter: what the product hands to the framework, it handles
// without reading or writing past a copy (checked under AddressSanitizer) and without looping.
TEST (FrameworkUtf8, RandomPathsAreHandledWhereTheFrameworkIsSound)
{
    const unsigned char alphabet[] = { '/', '/', '.', '.', 'a', 'w', 0x80, 0x81, 0x85, 0xbf, 0xc0, 0xc1,
                                       0xc2, 0xc3, 0xe0, 0xe1, 0xe9, 0xed, 0xf0, 0xf1, 0xf4, 0xf5, 0xf8, 0xff };
    constexpr int rounds = 100000;
    constexpr unsigned maxLength = 14;
    std::mt19937 generator (10);
    int measuredRight = 0;
    int characters = 0;

    for (int round = 0; round < rounds; ++round)
    {
        std::string path = "/tmp/";

        for (unsigned i = 0, length = 1 + generator() % maxLength; i < length; ++i)
            path += (char) alphabet[generator() % sizeof (alphabet)];

        if (generator() % 2 == 0)
            path += ".wav";

        const auto file = fileFromPath (rawString (path));
        characters += shownFileName (file).length();

        if (isMeasuredRight (file.getFullPathName()))
        {
            ++measuredRight;
            characters += file.getFileName().length() + file.getFileExtension().length();
            characters += file.hasFileExtension ("*.wav;*.aiff;*.flac") ? 1 : 0;
        }
    }

    EXPECT_GT (measuredRight, rounds / 10); // both sides are reached
    EXPECT_GT (characters, 0);
}

class FileNameBytes : public ::testing::Test
{
protected:
    // Not the framework's deleteRecursively(): its folder listing copies each name it reads, and
    // mis-measures these.
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), error);
        EXPECT_FALSE (error) << error.message();
    }

    // Creates folderName/fileName under the test folder and returns its path's bytes.
    std::string makeFile (const std::string& folderName, const std::string& fileName)
    {
        std::string path = folder.getFullPathName().toStdString();

        if (! folderName.empty())
        {
            path += "/" + folderName;
            EXPECT_TRUE (juce::File (rawString (path)).createDirectory().wasOk());
        }

        path += "/" + fileName;
        writeFile (path, wav);
        return path;
    }

    juce::File folder = createUniqueTestFolder ("plix_name_bytes");
    const juce::MemoryBlock wav = shortWav();
};

struct BadName
{
    const char* what;
    std::string folderName;
    std::string fileName;
    std::string shownName; // in the status texts
};

TEST_F (FileNameBytes, NamesTheFrameworkMisreadsAreRefusedWithASafeName)
{
    const BadName cases[] = {
        { "lone 0x80", "", "a\x80" + tail, "a" + replacement + tail },
        { "lead C0 alone", "", "a\xc0" + tail, "a" + replacement + tail },
        { "lead E0 alone", "", "a\xe0" + tail, "a" + replacement + tail },
        { "lead F0 alone", "", "a\xf0" + tail, "a" + replacement + tail },
        { "overlong zero, two bytes", "", "a\xc0\x80" + tail, "a" + repeated (replacement, 2) + tail },
        { "overlong zero, three bytes", "", "a\xe0\x80\x80" + tail, "a" + repeated (replacement, 3) + tail },
        { "overlong letters", "", "a" + repeated ("\xc1\x81", 20) + tail, "a" + repeated (replacement, 40) + tail },
        { "sequences cut after one continuation", "", "a" + repeated ("\xe1\x81", 20) + tail,
          "a" + repeated (replacement, 40) + tail },
        { "extension after a lead that announces more than is left", "", "x\xf1.w", "x" + replacement + ".w" },
        { "only the folder", "d\x80" + tail, "song.wav", "song.wav" },
        { "short name after a folder ending in a lead", "x\xf1", "b", "b" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::File file (rawString (makeFile (c.folderName, c.fileName)));
        const auto shown = juce::String::fromUTF8 (c.shownName.c_str());

        PlixAudioProcessor processor;
        EXPECT_FALSE (processor.canAnalyse (file));

        processor.startAnalysis (file);
        const auto analysing = processor.getStatusMessage();
        ASSERT_TRUE (waitForOutcome (processor));

        EXPECT_EQ (processor.state.load(), failed);
        EXPECT_EQ (processor.getStatusMessage(), "Cannot read file: " + shown);
        EXPECT_TRUE (analysing == "Analysing " + shown + juce::String::fromUTF8 ("\xe2\x80\xa6")
                     || analysing == processor.getStatusMessage())
            << analysing;
        EXPECT_FALSE (processor.getSummary().valid);
    }
}

// Bytes that are not UTF-8 but that the framework measures right keep working as before: the
// analysis reads them, and the window shows the framework's own reading of the name.
TEST_F (FileNameBytes, OtherNamesThatAreNotUtf8StillAnalyse)
{
    const struct
    {
        const char* what;
        std::string fileName;
        bool accepted; // by a drag
    } cases[] = {
        { "lead byte beyond U+10FFFF", "\xf5\xa1\xb0\xa1" + tail, true },
        { "code point beyond U+10FFFF", "\xf4\x92\xa2\xa3" + tail, true },
        { "lone continuation byte", "loop\x85" + tail, true },
        { "well-formed UTF-8", "caf\xc3\xa9" + tail, true },
        // The framework steps over the Latin-1 byte and two more and would find the extension "av";
        // the drag check takes the name's own bytes.
        { "Latin-1 e acute", "caf\xe9.wav", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::File file (rawString (makeFile ("", c.fileName)));

        PlixAudioProcessor processor;
        EXPECT_EQ (processor.canAnalyse (file), c.accepted);

        processor.startAnalysis (file);
        ASSERT_TRUE (waitForOutcome (processor));
        ASSERT_EQ (processor.state.load(), ready) << processor.getStatusMessage();
        EXPECT_EQ (processor.getSummary().fileName, file.getFileName());
    }
}

} // namespace
} // namespace plix
