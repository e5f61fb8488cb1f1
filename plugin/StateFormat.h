#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plix
{

// The saved state is XML inside the framework's binary wrapper: magic, signed 32-bit text length,
// UTF-8 text, zero byte. These helpers read and write its pieces without trusting the bytes.
namespace stateformat
{

constexpr std::uint32_t wrapperMagic = 0x21324356; // "VC2!" little-endian, the framework's magic
constexpr int wrapperHeaderBytes = 8;

// The root element of a state blob, or nothing when the wrapper or the text is refused or does
// not parse. The tag is not checked here.
std::unique_ptr<juce::XmlElement> parseBlob (const void* data, int sizeInBytes);

// Attribute text conversions. They read ordinary texts exactly as the framework's var conversions
// do, but saturate where the framework's integer and exponent arithmetic would overflow.
std::int64_t leadingInteger (const char* utf8); // atoi's grammar, clamped to +-2^40
int readClampedInt (const juce::String& text, int lowest, int highest);
bool readBool (const juce::String& text);
double leadingDouble (const juce::String& text);

// A double as a property value: the framework's text for finite values (seventeen digits where
// its sixteen would read back as infinity), and "nan", "inf" or "-inf" otherwise (the framework's
// own conversion is undefined for NaN).
juce::var doubleValue (double number);

} // namespace stateformat
} // namespace plix
