#include "plugin/ReadableFrames.h"

#include "plugin/AiffHeaderCheck.h"
#include "plugin/CompressedFrameBound.h"
#include "plugin/Mp3Length.h"

#include <memory>

namespace plix
{

namespace
{
constexpr int bitsPerByte = 8;
constexpr int64_t framesMappedBeforeData = 1;

juce::AudioFormat* formatOf (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* format = formats.getKnownFormat (i); format->getFormatName() == reader.getFormatName())
            return format;

    return nullptr;
}

bool copiesRawSamples (juce::AudioFormat& format)
{
    return dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr
           || dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
}

// The sample sizes the WAV and AIFF readers convert (32 bits as integer or float).
bool convertsSampleSize (unsigned int bitsPerSample)
{
    return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
}

int64_t framesStored (juce::AudioFormat& format, const juce::File& file, const juce::AudioFormatReader& reader)
{
    const int64_t length = reader.lengthInSamples;
    const int64_t bytesPerFrame = (int64_t) reader.numChannels * (int64_t) (reader.bitsPerSample / bitsPerByte);

    if (length <= 0 || bytesPerFrame <= 0)
        return 0;

    // Even with the samples starting at the first byte, the file holds no more than this.
    const int64_t framesInSize = file.getSize() / bytesPerFrame;
    const int64_t sizeBound = juce::jmin (length, framesInSize);

    // The memory-mapped reader parses the same header, and the framework clips a mapping to the
    // file: the mapped section ends at the last whole frame stored after the data start. Asking
    // for one frame beyond the size bound reaches the file's end without positions past it. The
    // section starts a frame before the data, which the framework clips to the file as well, so
    // that some bytes are mapped even when the header ends the file: mapping none fails when the
    // data start falls on a page boundary, and the size bound would then count the header's bytes.
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));

    if (mapped == nullptr || mapped->lengthInSamples != length || mapped->numChannels != reader.numChannels
        || mapped->bitsPerSample != reader.bitsPerSample
        || ! mapped->mapSectionOfFile ({ -framesMappedBeforeData, juce::jmin (length, framesInSize + 1) }))
        return sizeBound;

    return juce::jlimit ((int64_t) 0, sizeBound, (int64_t) mapped->getMappedSection().getEnd());
}
} // namespace

int64_t readableFrames (juce::AudioFormatManager& formats, const juce::File& file,
                        const juce::AudioFormatReader& reader)
{
    auto* format = formatOf (formats, reader);

    if (format == nullptr)
        return reader.lengthInSamples;

    if (dynamic_cast<juce::MP3AudioFormat*> (format) != nullptr)
        return mp3Length (file, reader);

    if (! copiesRawSamples (*format))
        return juce::jmin ((int64_t) reader.lengthInSamples, compressedFrameBound (*format, file, reader));

    if (! convertsSampleSize (reader.bitsPerSample))
        return 0;

    if (dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr && ! hasCompleteAiffHeader (file))
        return 0;

    return framesStored (*format, file, reader);
}

} // namespace plix
