#pragma once

#include <cstddef>
#include <cstdint>

namespace plix
{
namespace stateformat
{

// The framework's XML parser recurses once per open element, on whatever thread the host restores
// from; this many levels stay far inside any thread's stack. The root element counts as one.
constexpr int maxElementDepth = 256;

// The largest code point the framework's UTF-8 decoder can yield (four bits from a lead byte,
// eighteen from three continuation bytes), so the largest reference its XML writer can write for
// a file name of any bytes. Up to here its encoder and decoder give every code point back as itself.
constexpr std::uint32_t maxReferenceCodePoint = 0x3FFFFF;

// True when the framework's XML parser may safely be handed this UTF-8 text. The text is followed
// the way that parser reads it, and each fault is looked for only where the parser would meet it:
// malformed UTF-8 anywhere; an entity declaration in the document type; a reference in an
// attribute value or in element text that is not complete or names a code point beyond
// maxReferenceCodePoint; a processing instruction in element content; elements nested deeper than
// maxElementDepth. Past the end of the root element the parser reads nothing, and nothing but the
// UTF-8 is checked there. A text the walk cannot follow as the parser would (a comment,
// instruction, CDATA section or quoted value left open, a name with bytes beyond ASCII, which the
// parser classifies by the C library's locale) is refused as well.
bool isSafeXmlText (const char* text, std::size_t numBytes);

} // namespace stateformat
} // namespace plix
