#include "JsonLine.h"

#include <cmath>
#include <cstdio>

namespace plix
{
namespace
{
constexpr int significantDigits = 17;
constexpr const char* replacementCharacter = "\xEF\xBF\xBD"; // U+FFFD
constexpr unsigned char firstNonControl = 0x20;

bool isContinuation (unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF are not well-formed).
size_t wellFormedLength (const std::string& text, size_t i)
{
    const auto byteAt = [&] (size_t k) { return static_cast<unsigned char> (text[k]); };
    const size_t left = text.size() - i;
    const unsigned char c = byteAt (i);

    if (c < 0x80)
        return 1;

    size_t length = 0;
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

    const unsigned char second = byteAt (i + 1);

    if (second < secondLow || second > secondHigh)
        return 0;

    for (size_t k = 2; k < length; ++k)
        if (! isContinuation (byteAt (i + k)))
            return 0;

    return length;
}

void appendEscapedControl (std::string& out, unsigned char c)
{
    switch (c)
    {
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }

    char escaped[8];
    std::snprintf (escaped, sizeof (escaped), "\\u%04x", static_cast<unsigned> (c));
    out += escaped;
}
} // namespace

void appendJsonString (std::string& out, const std::string& text)
{
    out += '"';

    for (size_t i = 0; i < text.size();)
    {
        const auto c = static_cast<unsigned char> (text[i]);

        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char> (c);
            ++i;
        }
        else if (c < firstNonControl)
        {
            appendEscapedControl (out, c);
            ++i;
        }
        else if (const size_t length = wellFormedLength (text, i); length > 0)
        {
            out.append (text, i, length);
            i += length;
        }
        else
        {
            out += replacementCharacter;
            ++i;
        }
    }

    out += '"';
}

void appendJsonNumber (std::string& out, double value)
{
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }

    char number[40];
    std::snprintf (number, sizeof (number), "%.*g", significantDigits, value);

    // A host application may have set a locale whose decimal mark is a comma; JSON needs a point.
    for (char* c = number; *c != 0; ++c)
        if (*c == ',')
            *c = '.';

    out += number;
}

void JsonLine::startField (const char* name)
{
    if (body.size() > 1)
        body += ',';

    appendJsonString (body, name);
    body += ':';
}

JsonLine& JsonLine::add (const char* name, const std::string& value)
{
    startField (name);
    appendJsonString (body, value);
    return *this;
}

JsonLine& JsonLine::add (const char* name, const char* value)
{
    return add (name, std::string (value));
}

JsonLine& JsonLine::add (const char* name, double value)
{
    startField (name);
    appendJsonNumber (body, value);
    return *this;
}

JsonLine& JsonLine::add (const char* name, int64_t value)
{
    startField (name);
    body += std::to_string (value);
    return *this;
}

JsonLine& JsonLine::add (const char* name, bool value)
{
    startField (name);
    body += value ? "true" : "false";
    return *this;
}

} // namespace plix
