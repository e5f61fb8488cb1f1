// plix_analyse: runs the real processor on each file named on the command line, without a window,
// and prints one JSON object per file and line.
//
//   plix_analyse FILE...                 analyse each file
//   plix_analyse --decode-only FILE...   only decode each file with the same readers (for timing)
//
// Exit status: 0 when every file was analysed or failed cleanly, 1 when the output could not be
// written, 2 on bad usage.

#include "JsonLine.h"

#include "analysis/Key.h"
#include "plugin/PathText.h"
#include "plugin/PlixAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int exitOk = 0;
constexpr int exitOutputFailed = 1;
constexpr int exitUsage = 2;

// Decode-only timing reads in the processor's blocks and refuses what it refuses to allocate for.
constexpr int decodeBlockFrames = plix::PlixAudioProcessor::analysisBlockSize;
constexpr auto maxDecodeChannels = static_cast<unsigned int> (plix::PlixAudioProcessor::maxReaderChannels);
// The analysis thread publishes through atomics only, so the tool polls them.
constexpr int pollIntervalMs = 1;

constexpr const char* usageText =
    "usage: plix_analyse [--decode-only] [--] FILE...\n"
    "Analyses each audio file with the Plix processor and prints one JSON object per line.\n"
    "  --decode-only  only decode each file with the same readers and print the decoding time\n";

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// The bytes as they are: decoding them up to the terminator is what mis-measures some. A path the
// framework cannot parse stays unparsed (see fileFromPath).
juce::File resolve (const std::string& argument)
{
    const auto path = juce::String::fromUTF8 (argument.data(), static_cast<int> (argument.size()));
    const auto here = juce::File::getCurrentWorkingDirectory();

    if (plix::isParsedRight (path))
        return here.getChildFile (path);

    if (juce::File::isAbsolutePath (path))
        return plix::fileFromPath (path);

    return plix::fileFromPath (here.getFullPathName() + juce::File::getSeparatorString() + path);
}

const char* stateName (int state)
{
    switch (state)
    {
        case plix::idle: return "idle";
        case plix::analysing: return "analysing";
        case plix::ready: return "ready";
        case plix::failed: return "failed";
        default: return "unknown";
    }
}

bool isFinal (int state) { return state == plix::ready || state == plix::failed; }

// A fresh processor per file, so that a failed file is not reported with the summary that an
// earlier file left behind.
std::string analyse (const std::string& argument)
{
    const auto file = resolve (argument);
    plix::PlixAudioProcessor processor;

    const auto start = Clock::now();
    processor.startAnalysis (file);

    int state = processor.state.load();

    while (! isFinal (state))
    {
        juce::Thread::sleep (pollIntervalMs);
        state = processor.state.load();
    }

    const double seconds = secondsSince (start);
    const auto summary = processor.getSummary();

    plix::JsonLine line;
    line.add ("file", argument)
        .add ("state", stateName (state))
        .add ("status", processor.getStatusMessage().toStdString())
        .add ("valid", summary.valid)
        .add ("fileName", summary.fileName.toStdString())
        .add ("tonic", static_cast<int> (summary.key.tonic))
        .add ("minor", static_cast<int> (summary.key.minor))
        .add ("key", plix::keyName (summary.key))
        .add ("referenceHz", summary.referenceHz)
        .add ("tuningCents", summary.tuningCents)
        .add ("tempoValid", summary.tempoValid)
        .add ("bpm", summary.bpm)
        .add ("bpmFromLoop", summary.bpmFromLoop)
        .add ("seconds", seconds);
    return line.text();
}

// Reads the whole file block by block as the analysis thread does, without mixing or analysing.
std::string decodeOnly (juce::AudioFormatManager& formats, const std::string& argument)
{
    const auto file = resolve (argument);
    const auto start = Clock::now();

    std::unique_ptr<juce::AudioFormatReader> reader (
        plix::isMeasuredRight (file.getFullPathName()) ? formats.createReaderFor (file) : nullptr);
    bool decoded = reader != nullptr && reader->lengthInSamples > 0 && reader->sampleRate > 0.0
                   && reader->numChannels <= maxDecodeChannels;
    int64_t framesRead = 0;

    if (decoded)
    {
        const int channels = juce::jmax (1, static_cast<int> (reader->numChannels));
        juce::AudioBuffer<float> buffer (channels, decodeBlockFrames);
        const auto length = reader->lengthInSamples;

        for (juce::int64 pos = 0; pos < length; pos += decodeBlockFrames)
        {
            const int n = static_cast<int> (juce::jmin<juce::int64> (length - pos, decodeBlockFrames));

            if (! reader->read (buffer.getArrayOfWritePointers(), channels, pos, n))
                break;

            framesRead += n;
        }

        decoded = framesRead > 0;
    }

    const double seconds = secondsSince (start);

    plix::JsonLine line;
    line.add ("file", argument)
        .add ("decoded", decoded)
        .add ("format", reader != nullptr ? reader->getFormatName().toStdString() : std::string())
        .add ("sampleRate", reader != nullptr ? reader->sampleRate : 0.0)
        .add ("channels", reader != nullptr ? static_cast<int64_t> (reader->numChannels) : int64_t { 0 })
        .add ("frames", reader != nullptr ? static_cast<int64_t> (reader->lengthInSamples) : int64_t { 0 })
        .add ("framesRead", framesRead)
        .add ("seconds", seconds);
    return line.text();
}

bool printLine (const std::string& text)
{
    std::fputs (text.c_str(), stdout);
    std::fputc ('\n', stdout);
    return std::fflush (stdout) == 0;
}
} // namespace

int main (int argc, char* argv[])
{
    bool decodeOnlyMode = false;
    bool optionsEnded = false;
    std::vector<std::string> files;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (! optionsEnded && argument == "--")
            optionsEnded = true;
        else if (! optionsEnded && argument == "--decode-only")
            decodeOnlyMode = true;
        else if (! optionsEnded && (argument == "--help" || argument == "-h"))
        {
            std::fputs (usageText, stdout);
            return exitOk;
        }
        else if (! optionsEnded && argument.size() > 1 && argument[0] == '-')
        {
            std::fprintf (stderr, "plix_analyse: unknown option %s\n", argument.c_str());
            std::fputs (usageText, stderr);
            return exitUsage;
        }
        else
            files.push_back (argument);
    }

    if (files.empty())
    {
        std::fputs (usageText, stderr);
        return exitUsage;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioFormatManager formats;

    if (decodeOnlyMode)
        formats.registerBasicFormats();

    bool written = true;

    for (const auto& file : files)
        written = printLine (decodeOnlyMode ? decodeOnly (formats, file) : analyse (file)) && written;

    return written ? exitOk : exitOutputFailed;
}
