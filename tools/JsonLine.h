// One JSON object on one line, built field by field. No framework types, so it is tested on its own.
#pragma once

#include <cstdint>
#include <string>

namespace plix
{

// Appends text as a JSON string literal, quotes included. The text is taken as UTF-8: valid
// sequences are copied as they are, every byte that is not part of one becomes U+FFFD, so the
// line stays valid UTF-8 whatever bytes a file name holds.
void appendJsonString (std::string& out, const std::string& text);

// Appends a double with 17 significant digits (enough to read back the same double);
// JSON has no NaN or infinity, so those are written as null.
void appendJsonNumber (std::string& out, double value);

class JsonLine
{
public:
    JsonLine& add (const char* name, const std::string& value);
    JsonLine& add (const char* name, const char* value);
    JsonLine& add (const char* name, double value);
    JsonLine& add (const char* name, int64_t value);
    JsonLine& add (const char* name, int value) { return add (name, static_cast<int64_t> (value)); }
    JsonLine& add (const char* name, bool value);

    // The finished object, without a line break.
    std::string text() const { return body + "}"; }

private:
    void startField (const char* name);

    std::string body { "{" };
};

} // namespace plix
