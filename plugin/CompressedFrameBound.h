#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace plix
{

// The most frames a compressed file of this format can encode in its bytes, for the formats whose
// readers take their length from a header field and zero-fill past the real end (FLAC, Ogg
// Vorbis); the largest 64-bit value for any other format.
int64_t compressedFrameBound (juce::AudioFormat& format, const juce::File& file, const juce::AudioFormatReader& reader);

} // namespace plix
