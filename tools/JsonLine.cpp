/*
 * Serialises values into one-line JSON text. appendJsonString and appendJsonNumber each write a
 * single value. Each JsonLine::add overload first calls startField, which writes a separating
 * comma and the quoted field name, and then appends its value to body. body starts as "{" and
 * text() closes it.
 */
#include "JsonLine.h"

#include "plugin/Utf8.h"

#include <cmath>
#include <cstdio>

namespace plix
{
namespace
{
constexpr int significantDigits = 17;
constexpr unsigned char firstNonControl = 0x20;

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

    // Replacement runs before escaping, so the loop sees only valid UTF-8. Bytes of 0x80 and above
    // belong to multi-byte sequences and are copied unchanged.
    for (const char ch : withMalformedUtf8Replaced (text.data(), text.size()))
    {
        const auto c = static_cast<unsigned char> (ch);

        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += ch;
        }
        else if (c < firstNonControl)
        {
            appendEscapedControl (out, c);
        }
        else
        {
            out += ch;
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
    // %g may choose exponent form, for example 1e-07, which is still a valid JSON number.
    std::snprintf (number, sizeof (number), "%.*g", significantDigits, value);

    // A host application may have set a locale whose decimal mark is a comma; JSON needs a point.
    for (char* c = number; *c != 0; ++c)
        if (*c == ',')
            *c = '.';

    out += number;
}

void JsonLine::startField (const char* name)
{
    // A size above one means a field already follows the "{", so only the first field is written
    // without a leading comma.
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
