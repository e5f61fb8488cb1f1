#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace plix
{

// The most frames a native FLAC stream can hold in this file's bytes. The framework's FLAC reader
// takes its length from STREAMINFO's 36-bit total (cut to 32 bits) without checking it against
// the file, and past the last frame it zero-fills and reports success, so a header may claim a day
// of audio in a few kilobytes. The bound is never below the frame count of a well-formed stream;
// it is 0 when the metadata does not end inside the file, and the largest 64-bit value when the
// file cannot be opened again.
int64_t flacFrameBound (const juce::File& file, const juce::AudioFormatReader& reader);

} // namespace plix
