#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace plix
{

// The length in frames of an MP3 file as the framework's MP3 reader delivers it. That reader counts
// 1152 samples for every frame (from the Xing frame count or from the file's size), but a Layer III
// frame of MPEG-2 or MPEG-2.5 (8 to 24 kHz) holds 576, so for those files its length is twice what
// it decodes. The stream's first frame header, found as the reader finds it, tells which kind the
// file is; any other file keeps the reader's own length.
int64_t mp3Length (const juce::File& file, const juce::AudioFormatReader& reader);

} // namespace plix
