#pragma once

#include <cstddef>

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

} // namespace plix
