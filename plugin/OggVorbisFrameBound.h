#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace plix
{

// The most frames the Ogg Vorbis streams in this file can decode to. The framework's Ogg Vorbis
// reader takes its length from the last page's granule position (cut to 32 bits) without checking
// it against the pages before it, and past the last packet it zero-fills and reports success, so
// one forged page can claim a day of audio. The bound is never below the frame count of a
// well-formed file; it is the largest 64-bit value when the file cannot be opened again.
int64_t oggVorbisFrameBound (const juce::File& file);

} // namespace plix
