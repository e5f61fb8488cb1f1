#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace plix
{

// How many frames of the file a reader made by these formats can really deliver. The framework's
// raw-sample readers (WAV, BWF and RF64; AIFF and uncompressed AIFC) take the frame count from the
// header without checking it against the file, and past the file's end they zero-fill and report
// success, so a header may claim years that are not there. For them the count is capped at the
// whole frames stored after the data start, and it is 0 when their conversion code does not handle
// the sample size (it would leave the destination untouched and still report success) or when an
// AIFF header lacks what the reader would otherwise take from uninitialised memory. The FLAC and
// Ogg Vorbis readers take their length from one header field and zero-fill past the real end as
// well: their count is capped at what the file's bytes can encode (frames between the real end and
// the cap still come as silence; 0 when no frame fits). For every other reader it is the reader's
// own length, but for the MP3 reader, which counts twice the frames of its low-rate files (see
// mp3Length).
int64_t readableFrames (juce::AudioFormatManager& formats, const juce::File& file,
                        const juce::AudioFormatReader& reader);

} // namespace plix
