#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plix
{

// Length of the well-formed UTF-8 sequence at s, of which left > 0 bytes are available, or 0 when
// the bytes there are not one: overlong forms, surrogates, code points above U+10FFFF and sequences
// cut short are not well-formed. Plain C++, shared by the saved-state checks and the tools.
inline std::size_t wellFormedUtf8Length (const unsigned char* s, std::size_t left) noexcept
{
    const unsigned char c = s[0];

    if (c < 0x80)
        return 1;

    std::size_t length = 0;
    unsigned char secondLow = 0x80, secondHigh = 0xBF;

    if (c >= 0xC2 && c <= 0xDF)      { length = 2; }
    else if (c == 0xE0)              { length = 3; secondLow = 0xA0; }
    else if (c == 0xED)              { length = 3; secondHigh = 0x9F; }
    else if (c >= 0xE1 && c <= 0xEF) { length = 3; }
    else if (c == 0xF0)              { length = 4; secondLow = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) { length = 4; }
    else if (c == 0xF4)              { length = 4; secondHigh = 0x8F; }
    else                             { return 0; }

    if (left < length)
        return 0;

    if (s[1] < secondLow || s[1] > secondHigh)
        return 0;

    for (std::size_t k = 2; k < length; ++k)
        if ((s[k] & 0xC0) != 0x80)
            return 0;

    return length;
}

constexpr const char* replacementCharacterUtf8 = "\xEF\xBF\xBD"; // U+FFFD

// The text with every byte that begins no well-formed sequence replaced by U+FFFD, so that it is
// well-formed UTF-8 whatever bytes it held.
inline std::string withMalformedUtf8Replaced (const char* text, std::size_t numBytes)
{
    const auto* const s = reinterpret_cast<const unsigned char*> (text);
    std::string out;
    out.reserve (numBytes);

    for (std::size_t i = 0; i < numBytes;)
    {
        if (const std::size_t length = wellFormedUtf8Length (s + i, numBytes - i); length > 0)
        {
            out.append (text + i, length);
            i += length;
        }
        else
        {
            out += replacementCharacterUtf8;
            ++i;
        }
    }

    return out;
}

// How the framework's strings (JUCE 7's UTF-8 character pointer) read the sequence at i of n bytes:
// its decoder takes the lead byte's payload and then the continuation bytes that follow, up to as
// many as the lead announces; its stepping skips the announced bytes unread.
struct FrameworkUtf8Sequence
{
    std::size_t decoded, stepped; // bytes the decoder takes, bytes the stepping skips
    std::uint32_t codePoint;
};

inline FrameworkUtf8Sequence frameworkUtf8SequenceAt (const unsigned char* s, std::size_t n, std::size_t i) noexcept
{
    const unsigned char lead = s[i];
    FrameworkUtf8Sequence q { 1, 1, lead };

    if (lead < 0x80)
        return q;

    std::uint32_t mask = 0x7f;

    for (unsigned bit = 0x40; (lead & bit) != 0 && bit > 0x08; bit >>= 1)
    {
        mask >>= 1;
        ++q.stepped;
    }

    q.codePoint = lead & mask;

    while (q.decoded < q.stepped && i + q.decoded < n && (s[i + q.decoded] & 0xc0) == 0x80)
        q.codePoint = (q.codePoint << 6) | (s[i + q.decoded++] & 0x3fu);

    return q;
}

// True when the framework's strings measure these bytes right; a terminator follows them and none
// is zero. Its copies are sized from what it decoded but copy up to the terminator. So three
// things make it read or write past the end of a copy: a sequence decoded as U+0000 before the
// terminator, one decoded as a character whose encoding is shorter than the sequence (an overlong
// form, or a lead cut short after a continuation byte), and a lead that announces bytes past the
// terminator, from which the stepping lands beyond it. Each is looked for on every walk the
// framework can make: decoding from the start, and decoding from each place its stepping from the
// start lands on. Well-formed UTF-8 has none of them.
inline bool isMeasuredRightByFramework (const char* text, std::size_t numBytes)
{
    const auto* const s = reinterpret_cast<const unsigned char*> (text);
    const std::size_t n = numBytes;

    const auto encodedLength = [] (std::uint32_t c) -> std::size_t
    { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; };

    // Walks decoding from start until the end or a place already walked; all walks that meet
    // there go on the same way.
    std::vector<bool> walked (n + 1, false);
    walked[n] = true;

    const auto decodesSafelyFrom = [&] (std::size_t start)
    {
        for (std::size_t i = start; ! walked[i];)
        {
            const auto q = frameworkUtf8SequenceAt (s, n, i);

            if (q.codePoint == 0 || encodedLength (q.codePoint) < q.decoded || i + q.stepped > n)
                return false;

            walked[i] = true;
            i += q.decoded;
        }

        return true;
    };

    for (std::size_t i = 0; i < n; i += frameworkUtf8SequenceAt (s, n, i).stepped)
        if (! decodesSafelyFrom (i))
            return false;

    return true;
}

// True when the framework steps through these bytes as it decodes them: every lead byte is
// followed by all the continuation bytes it announces. Where one is not, a search and a
// replacement can disagree on where a character is, and the framework's path parsing, which
// replaces "//" until none is found, can loop for ever.
inline bool isSteppedAsDecodedByFramework (const char* text, std::size_t numBytes) noexcept
{
    const auto* const s = reinterpret_cast<const unsigned char*> (text);

    for (std::size_t i = 0; i < numBytes;)
    {
        const auto q = frameworkUtf8SequenceAt (s, numBytes, i);

        if (q.decoded != q.stepped)
            return false;

        i += q.decoded;
    }

    return true;
}

} // namespace plix
