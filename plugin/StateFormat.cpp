/*
 * Reads the saved-state wrapper and converts attribute text to and from numbers, without letting
 * the bytes overflow anything. parseBlob checks the header, bounds the text by the declared
 * length, the data size and the first zero byte, and hands the text to the framework's XML parser
 * only once isSafeXmlText accepts it. The text readers build on leadingInteger, which caps each
 * magnitude at integerCap. leadingDouble rebuilds the framework's digit buffer with 64-bit, capped
 * exponent arithmetic, so only a short number reaches getDoubleValue. doubleValue writes a double
 * that leadingDouble reads back finite.
 */
#include "plugin/StateFormat.h"

#include "plugin/SafeXmlText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace plix
{
namespace stateformat
{
namespace
{

// Every accumulation is min'ed against 2^40, so value * 10 + 9 stays far inside int64 however many
// digits follow. The cap also lies far beyond the exponent bounds below, so a saturated exponent
// still falls on the correct side of them.
constexpr std::int64_t integerCap = std::int64_t { 1 } << 40; // far beyond every int we clamp to

// The framework's double reader keeps this many significant digits and hands them to strtod.
constexpr int maxSignificantDigits = 18;
// One step past the standard's decimal exponent limits (-307 and 308 for double), giving -308 and
// 309. An exponent outside these returns a signed zero or infinity without calling the reader.
constexpr int smallestExponent = std::numeric_limits<double>::min_exponent10 - 1;
constexpr int largestExponent = std::numeric_limits<double>::max_exponent10 + 1;
// Eighteen digits, sign, point, 'e', exponent sign, three exponent digits and the terminator add
// up to 26 bytes.
constexpr std::size_t numberBufferSize = maxSignificantDigits + 8; // "-" "." "e-XXX" and a zero
// max_digits10 is 17 for double. Sixteen decimals after the first digit, in scientific form, give
// the seventeen significant digits that always read back as the same double.
constexpr int roundTripDecimals = std::numeric_limits<double>::max_digits10 - 1; // after the first digit

// Builds the value least significant byte first, whatever the host's byte order.
std::uint32_t littleEndian32 (const unsigned char* bytes)
{
    return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8)
           | ((std::uint32_t) bytes[2] << 16) | ((std::uint32_t) bytes[3] << 24);
}

bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }

// An exponent of 45 writes '0', '4', '5'. Callers ignore the returned end pointer because the
// buffer was zero-filled, so the byte after the digits is already a terminator.
char* writeExponentDigits (int exponent, char* destination)
{
    // Three digits, as the framework writes them; callers keep the exponent below 1000.
    *destination++ = (char) ('0' + exponent / 100);
    *destination++ = (char) ('0' + (exponent / 10) % 10);
    *destination++ = (char) ('0' + exponent % 10);
    return destination;
}

} // namespace

std::unique_ptr<juce::XmlElement> parseBlob (const void* data, int sizeInBytes)
{
    // At least one byte of text must follow the eight header bytes, so a size of 8 or less is
    // refused.
    if (data == nullptr || sizeInBytes <= wrapperHeaderBytes)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (littleEndian32 (bytes) != wrapperMagic)
        return {};

    // The memcpy reinterprets the unsigned bits as signed: a top bit of 1 gives a negative length
    // (0xFFFFFFFF becomes -1), which the next check refuses.
    const std::uint32_t rawLength = littleEndian32 (bytes + 4);
    std::int32_t length = 0;
    std::memcpy (&length, &rawLength, sizeof (length));

    if (length <= 0)
        return {};

    // A length beyond the data is cut to the data; the parser never sees past a zero byte.
    const auto* text = reinterpret_cast<const char*> (bytes + wrapperHeaderBytes);
    // With 20 bytes of data and a declared length of 100, only the 12 bytes after the header are
    // used.
    const auto available = (std::size_t) std::min (sizeInBytes - wrapperHeaderBytes, (int) length);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    // The text stops before the first zero byte, so the wrapper's terminator is never counted as
    // text.
    const auto numBytes = zero != nullptr ? (std::size_t) (zero - text) : available;

    // numBytes is 0 when the text begins with a zero byte.
    if (numBytes == 0 || ! isSafeXmlText (text, numBytes))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, (int) numBytes));
}

// Skips spaces and \t through \r, takes one optional sign, then digits. "  -12x" gives -12; text
// with no digits gives 0; a long run of nines gives 2^40.
std::int64_t leadingInteger (const char* utf8)
{
    const char* s = utf8;

    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;

    const bool negative = *s == '-';

    if (*s == '-' || *s == '+')
        ++s;

    std::int64_t value = 0;

    for (; isDigit ((unsigned char) *s); ++s)
        value = std::min (value * 10 + (*s - '0'), integerCap);

    return negative ? -value : value;
}

int readClampedInt (const juce::String& text, int lowest, int highest)
{
    // Clamping happens in 64 bits before the narrowing cast, so "3000000000" becomes highest
    // rather than a wrapped int.
    return (int) std::clamp (leadingInteger (text.toRawUTF8()), (std::int64_t) lowest, (std::int64_t) highest);
}

bool readBool (const juce::String& text)
{
    const auto trimmed = text.trim();
    // "2" and " Yes " are true; "0", "no" and "" are false.
    return leadingInteger (text.toRawUTF8()) != 0 || trimmed.equalsIgnoreCase ("true")
           || trimmed.equalsIgnoreCase ("yes");
}

double leadingDouble (const juce::String& text)
{
    // The framework's reader, step for step, with its exponent arithmetic saturated.
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    const char* p = text.getCharPointer().findEndOfWhitespace().getAddress();
    char buffer[numberBufferSize] = {};
    char* w = buffer;
    bool negative = false;

    if (*p == '-')
    {
        negative = true;
        *w++ = '-';
        ++p;
    }
    else if (*p == '+')
    {
        ++p;
    }

    // Any case of "nan" gives NaN and ignores the sign. Any other text starting with n gives 0.
    if (*p == 'n' || *p == 'N')
        return ((p[1] == 'a' || p[1] == 'A') && (p[2] == 'n' || p[2] == 'N'))
                   ? std::numeric_limits<double>::quiet_NaN()
                   : 0.0;

    if (*p == 'i' || *p == 'I')
        return ((p[1] == 'n' || p[1] == 'N') && (p[2] == 'f' || p[2] == 'F')) ? (negative ? -infinity : infinity)
                                                                               : 0.0;

    int numSigFigs = 0;
    std::int64_t extraExponent = 0;
    bool decimalPointFound = false;
    bool leadingZeros = false;

    // Digits after the eighteenth significant one are dropped. Before the point each adds one to
    // extraExponent; after the point they are simply lost. So 21 integer digits keep 18 and write
    // "e003". Zeros before the first nonzero integer digit are skipped, while zeros after the
    // point are written and counted: ".001" holds three significant figures.
    for (;; ++p)
    {
        if (isDigit ((unsigned char) *p))
        {
            const char digit = *p;

            if (numSigFigs >= maxSignificantDigits)
            {
                if (! decimalPointFound)
                    extraExponent = std::min (extraExponent + 1, integerCap);
                continue;
            }

            if (! decimalPointFound && numSigFigs == 0 && digit == '0')
            {
                leadingZeros = true;
                continue;
            }

            *w++ = digit;
            ++numSigFigs;
        }
        else if (! decimalPointFound && *p == '.')
        {
            *w++ = '.';
            decimalPointFound = true;
        }
        else
        {
            break;
        }
    }

    // Text with no digit at all, such as "-" or ".", gives 0. A lone "0" goes on with nothing but
    // an optional sign in the buffer.
    if (! leadingZeros && numSigFigs == 0)
        return 0.0;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        bool positive = true;

        if (*p == '-')
        {
            positive = false;
            ++p;
        }
        else if (*p == '+')
        {
            ++p;
        }

        std::int64_t exponent = 0;

        for (; isDigit ((unsigned char) *p); ++p)
            exponent = std::min (exponent * 10 + (*p - '0'), integerCap);

        // "1e400" gives 400, which exceeds 309 and returns infinity at once. "-5e-400" returns
        // -0.0.
        exponent = extraExponent + (positive ? exponent : -exponent);

        if (exponent < smallestExponent)
            return negative ? -0.0 : 0.0;

        if (exponent > largestExponent)
            return negative ? -infinity : infinity;

        *w++ = 'e';

        if (exponent < 0)
            *w++ = '-';

        // The exponent now lies within [-308, 309], so its magnitude always fits three digits.
        writeExponentDigits ((int) std::abs (exponent), w);
    }
    else if (extraExponent > 0)
    {
        // This is reached only when more than 309 integer digits were dropped.
        if (extraExponent > largestExponent)
            return negative ? -infinity : infinity;

        *w++ = 'e';
        writeExponentDigits ((int) extraExponent, w);
    }

    // A short, clean number: the framework's reader turns it into the nearest double as before.
    return juce::String (buffer).getDoubleValue();
}

juce::var doubleValue (double number)
{
    // The words "nan", "inf" and "-inf" read back through leadingDouble as NaN, infinity and minus
    // infinity.
    if (std::isnan (number))
        return "nan";

    if (std::isinf (number))
        return number > 0.0 ? "inf" : "-inf";

    // Sixteen digits of a value next to the largest double round up past it and would read back
    // as infinity; seventeen always read back as the value itself.
    const juce::var asFramework (number);

    // The framework's own text is read back with this file's reader. If that gives infinity, the
    // value is rewritten with seventeen significant digits in scientific form.
    if (std::isinf (leadingDouble (asFramework.toString())))
        return juce::String (number, roundTripDecimals, true);

    return asFramework;
}

} // namespace stateformat
} // namespace plix
