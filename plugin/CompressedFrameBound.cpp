/*
 * Chooses a frame bound from the format's runtime type: FLAC and Ogg Vorbis, when compiled in, get
 * a bound measured from the file's bytes, and any other format gets none.
 */
#include "plugin/CompressedFrameBound.h"

#include "plugin/FlacFrameBound.h"
#include "plugin/OggVorbisFrameBound.h"

#include <limits>

namespace plix
{

int64_t compressedFrameBound (juce::AudioFormat& format, const juce::File& file, const juce::AudioFormatReader& reader)
{
#if JUCE_USE_FLAC
    // Only FLAC needs the reader, whose channel count and sample size set the smallest possible
    // frame.
    if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr)
        return flacFrameBound (file, reader);
#endif

#if JUCE_USE_OGGVORBIS
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr)
        return oggVorbisFrameBound (file);
#endif

    return std::numeric_limits<int64_t>::max();
}

} // namespace plix
