#include "plugin/SafeXmlText.h"

#include "plugin/Utf8.h"

#include <cctype>
#include <cstring>

namespace plix
{
namespace stateformat
{
namespace
{

constexpr int maxDecimalReferenceDigits = 12; // the parser gives up on longer references
constexpr int maxHexReferenceDigits = 8;

bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }

int hexDigitValue (unsigned char c)
{
    if (isDigit (c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The white space every locale agrees on; the parser asks the C library about the rest.
bool isSpace (unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The parser's identifier characters below 0x80. Above, it asks the C library's locale.
bool isNameByte (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c) || c == '_' || c == '-' || c == ':'
           || c == '.';
}

bool isReferenceNameByte (unsigned char c) { return isNameByte (c) || c >= 0x80; }

// Strict UTF-8 throughout: the parser steps over as many bytes as a lead byte announces without
// looking at them, so a sequence cut short lets it run past the end of the text.
bool isWellFormedUtf8 (const unsigned char* s, std::size_t n)
{
    for (std::size_t i = 0; i < n;)
    {
        const std::size_t length = wellFormedUtf8Length (s + i, n - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

// Walks the text as the framework's XML parser (JUCE 7's XmlDocument) reads it: the prolog with
// its comments, instructions and document type, then the root element with its attributes,
// children, text, comments and CDATA sections, and stops where the parser stops, at the end of the
// root element. Each step either moves on exactly as the parser would or refuses the text.
class XmlTextWalk
{
public:
    XmlTextWalk (const unsigned char* text, std::size_t size) : s (text), n (size) {}

    bool isSafe()
    {
        return isWellFormedUtf8 (s, n) && readProlog() && readRootElement();
    }

private:
    enum class Tag
    {
        refused,
        empty,  // "<name .../>", or a value without quotes, where the parser ends the element
        opened, // "<name ...>": content follows
        cut     // the text ends inside the tag; the parser keeps what it has read
    };

    // 0 past the end, like the terminator the parser's text ends with.
    unsigned char at (std::size_t k) const { return k < n ? s[k] : 0; }

    bool startsWith (std::size_t k, const char* word) const
    {
        const std::size_t length = std::strlen (word);
        return k <= n && n - k >= length && std::memcmp (s + k, word, length) == 0;
    }

    bool containsIgnoringCase (std::size_t from, std::size_t to, const char* word) const
    {
        const std::size_t length = std::strlen (word);

        for (std::size_t k = from; k + length <= to; ++k)
        {
            std::size_t m = 0;

            while (m < length && std::toupper (s[k + m]) == std::toupper ((unsigned char) word[m]))
                ++m;

            if (m == length)
                return true;
        }

        return false;
    }

    // Moves i just past the next occurrence of word at or after k; false when there is none.
    bool skipPast (std::size_t k, const char* word)
    {
        const std::size_t length = std::strlen (word);

        for (; k + length <= n; ++k)
        {
            if (std::memcmp (s + k, word, length) == 0)
            {
                i = k + length;
                return true;
            }
        }

        return false;
    }

    // The parser's skip over white space, comments and processing instructions. Between markup
    // an instruction is skipped and forgotten; in element content the parser skips it to look for
    // text, steps back before it and skips it again for ever, so there it is refused.
    bool skipSpaceAndComments (bool instructionsHarmless)
    {
        for (;;)
        {
            while (i < n && isSpace (s[i]))
                ++i;

            if (startsWith (i, "<!--"))
            {
                if (! skipPast (i + 4, "-->"))
                    return false;
            }
            else if (startsWith (i, "<?"))
            {
                if (! instructionsHarmless || ! skipPast (i + 2, "?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // "&name;", "&#digits;" or "&#xhex;" as the parser reads them, up to the first ';'. Anything
    // else makes the parser step past the end of the text, swallow the closing quote, or read the
    // name back as markup.
    bool skipReference()
    {
        std::size_t j = i + 1;

        if (at (j) == '#')
        {
            ++j;
            const bool hex = at (j) == 'x' || at (j) == 'X';

            if (hex)
                ++j;

            const int maxDigits = hex ? maxHexReferenceDigits : maxDecimalReferenceDigits;
            int digits = 0;
            std::uint64_t codePoint = 0;

            for (;; ++j)
            {
                const int value = hex ? hexDigitValue (at (j)) : (isDigit (at (j)) ? at (j) - '0' : -1);

                if (value < 0)
                    break;

                if (++digits > maxDigits)
                    return false;

                codePoint = codePoint * (hex ? 16u : 10u) + (std::uint64_t) value;
            }

            // Beyond the limit the parser's encoder drops the high bits: the character comes back as
            // another one, possibly as the terminator, which the framework's string copies then
            // measure short and copy long.
            if (digits == 0 || at (j) != ';' || codePoint > maxReferenceCodePoint)
                return false;
        }
        else
        {
            const std::size_t nameStart = j;

            while (j < n && isReferenceNameByte (s[j]))
                ++j;

            if (j == nameStart || at (j) != ';')
                return false;
        }

        i = j + 1;
        return true;
    }

    // An identifier of the parser's ASCII characters; a byte beyond ASCII next to it could belong
    // to it in some locales and not in others.
    bool skipName()
    {
        const std::size_t start = i;

        while (i < n && isNameByte (s[i]))
            ++i;

        return i > start && at (i) < 0x80;
    }

    bool skipQuotedValue()
    {
        const unsigned char quote = s[i++];

        for (;;)
        {
            const unsigned char c = at (i);

            if (i >= n)
                return false;

            if (c == quote)
            {
                ++i;
                return true;
            }

            if (c == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++i;
            }
        }
    }

    // A start tag from its '<': name, attributes, and "/>" or ">".
    Tag readStartTag()
    {
        ++i;

        // The parser allows white space and comments between '<' and the name.
        if (! isNameByte (at (i)) && ! skipSpaceAndComments (true))
            return Tag::refused;

        if (! skipName())
            return Tag::refused;

        for (;;)
        {
            if (! skipSpaceAndComments (true))
                return Tag::refused;

            if (i >= n)
                return Tag::cut;

            const unsigned char c = at (i);

            if (c == '/' && at (i + 1) == '>')
            {
                i += 2;
                return Tag::empty;
            }

            if (c == '>')
            {
                ++i;
                return Tag::opened;
            }

            if (! skipName() || ! skipSpaceAndComments (true) || at (i) != '=')
                return Tag::refused;

            ++i;

            if (! skipSpaceAndComments (true))
                return Tag::refused;

            if (at (i) != '"' && at (i) != '\'')
                return Tag::empty;

            if (! skipQuotedValue())
                return Tag::refused;
        }
    }

    // Character data up to the next markup; the parser steps over comments inside it.
    bool skipText()
    {
        for (;;)
        {
            if (i >= n)
                return false;

            const unsigned char c = s[i];

            if (c == '<')
            {
                if (! startsWith (i, "<!--"))
                    return true;

                if (! skipPast (i + 4, "-->"))
                    return false;
            }
            else if (c == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++i;
            }
        }
    }

    // White space, comments and instructions, then an optional document type. Its declared
    // entities are expanded recursively and without limit by the parser, so none may be declared;
    // it reads the declarations from nowhere else.
    bool readProlog()
    {
        if (! skipSpaceAndComments (true))
            return false;

        if (startsWith (i, "<!DOCTYPE"))
        {
            i += 9;
            const std::size_t start = i;

            for (int open = 1; open > 0; ++i)
            {
                if (i >= n)
                    return false;

                if (s[i] == '<')
                    ++open;
                else if (s[i] == '>')
                    --open;
            }

            if (containsIgnoringCase (start, i, "<!ENTITY"))
                return false;
        }

        return skipSpaceAndComments (true) && at (i) == '<';
    }

    // The root element and everything in it, without recursion; depth counts the open elements.
    bool readRootElement()
    {
        int depth = 0;

        for (;;)
        {
            // At a start tag.
            const Tag tag = readStartTag();

            if (tag == Tag::refused)
                return false;

            // A child cut short leaves its parents open at the end of the text, which the parser
            // reports; the root cut short is the whole document.
            if (tag == Tag::cut)
                return depth == 0;

            if (tag == Tag::opened && ++depth > maxElementDepth)
                return false;

            if (depth == 0)
                return true;

            // Content of the innermost open element, up to the next start tag.
            for (;;)
            {
                if (! skipSpaceAndComments (false) || i >= n)
                    return false;

                if (s[i] != '<')
                {
                    if (! skipText())
                        return false;

                    continue;
                }

                if (at (i + 1) == '/')
                {
                    // Whatever the name, the next '>' closes the innermost element; without one,
                    // the parser closes them all and ends the document.
                    if (! skipPast (i + 2, ">"))
                        return true;

                    if (--depth == 0)
                        return true;

                    continue;
                }

                if (startsWith (i, "<![CDATA["))
                {
                    if (! skipPast (i + 9, "]]>"))
                        return false;

                    continue;
                }

                break;
            }
        }
    }

    const unsigned char* s;
    std::size_t n;
    std::size_t i = 0;
};

} // namespace

bool isSafeXmlText (const char* text, std::size_t numBytes)
{
    return XmlTextWalk (reinterpret_cast<const unsigned char*> (text), numBytes).isSafe();
}

} // namespace stateformat
} // namespace plix
