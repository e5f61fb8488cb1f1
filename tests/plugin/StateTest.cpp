/*
 * Checks how the processor saves and restores its state. A blob is an 8-byte header holding a
 * magic word and a text length, both little-endian, then the XML text and a zero byte.
 * setStateInformation either accepts a blob whole or refuses it and changes nothing, not even the
 * state flag. wrap builds blobs by hand; save and textOf read back what getStateInformation
 * writes. For accepted texts, restoreWithFramework is the reference: it is what JUCE's own unwrap,
 * ValueTree and var conversions make of the same blob. The RunningAnalysis fixture keeps an
 * analysis thread reading during a restore or save, and the stateformat tests compare the number
 * readers and writer with JUCE's conversions.
 */
#include "plugin/PathText.h"
#include "plugin/PlixAudioProcessor.h"
#include "plugin/StateFormat.h"
#include "TestFolder.h"
#include "tests/analysis/SyntheticMusic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace plix
{
namespace
{

using Bytes = std::vector<unsigned char>;

constexpr double inf = std::numeric_limits<double>::infinity();
// The writer puts this declaration, with its one trailing space, before the root element, so saved
// text starts with it.
const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Writes the low byte first. For example, a length of 101 becomes 65 00 00 00 in hex, the order
// the framework's binary XML header uses.
void appendLittleEndian (Bytes& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back ((unsigned char) (value >> shift));
}

// The wrapper built by hand, so the tests do not lean on the code under test for the layout.
Bytes wrap (const std::string& text, std::uint32_t length, std::uint32_t magic = 0x21324356, bool zero = true)
{
    Bytes bytes;
    appendLittleEndian (bytes, magic);
    appendLittleEndian (bytes, length);
    bytes.insert (bytes.end(), text.begin(), text.end());

    if (zero)
        bytes.push_back (0);

    return bytes;
}

// The usual case: the length is the exact text size, with the standard magic and a final zero
// byte.
Bytes wrap (const std::string& text) { return wrap (text, (std::uint32_t) text.size()); }

void restore (PlixAudioProcessor& p, const Bytes& bytes)
{
    p.setStateInformation (bytes.data(), (int) bytes.size());
}

// Copies the host block into a byte vector so that whole blobs can be compared with == and built
// up like those from wrap.
Bytes save (PlixAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* data = static_cast<const unsigned char*> (block.getData());
    return Bytes (data, data + block.getSize());
}

// Drops the 8 header bytes and the last byte, which in a saved blob is the zero. The blob must
// hold at least 9 bytes.
std::string textOf (const Bytes& blob)
{
    return std::string (blob.begin() + 8, blob.end() - 1);
}

// Sets every attribute the writer emits, in the order it emits them. The numbers, such as 123.456,
// must come back through text unchanged; saved text must equal the declaration plus this string
// exactly.
const std::string fullXml = "<PLIX version=\"1\" valid=\"1\" file=\"song.wav\" tonic=\"9\" minor=\"1\""
                            " referenceHz=\"441.5\" tuningCents=\"5.89\" tempoValid=\"1\" bpm=\"123.456\""
                            " bpmFromLoop=\"1\" showRelative=\"1\" tempoOctave=\"-1\"/>";

// Treats two NaNs as equal, and passes equal values before any arithmetic, so 0.0 and -0.0 match.
// Otherwise the difference may be up to 1e-15 of the larger magnitude; near 1.0 that allows about
// 1e-15, the size of a last-digit rounding after a text round trip.
bool sameDouble (double a, double b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);

    if (a == b)
        return true;

    return std::abs (a - b) <= 1.0e-15 * std::max (std::abs (a), std::abs (b));
}

// Compares all nine summary fields, doubles through sameDouble so a NaN result matches a NaN.
void expectSameSummary (const AnalysisSummary& a, const AnalysisSummary& b)
{
    EXPECT_EQ (a.valid, b.valid);
    EXPECT_EQ (a.fileName, b.fileName);
    EXPECT_EQ (a.key.tonic, b.key.tonic);
    EXPECT_EQ (a.key.minor, b.key.minor);
    EXPECT_PRED2 (sameDouble, a.referenceHz, b.referenceHz);
    EXPECT_PRED2 (sameDouble, a.tuningCents, b.tuningCents);
    EXPECT_EQ (a.tempoValid, b.tempoValid);
    EXPECT_PRED2 (sameDouble, a.bpm, b.bpm);
    EXPECT_EQ (a.bpmFromLoop, b.bpmFromLoop);
}

// Checks the condition before each deadline test, sleeping 2 ms between polls. It returns false
// only once the deadline has passed with the condition still false; the default deadline is 10 s.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

TEST (SavedState, FreshProcessorSavesTheExactBlob)
{
    PlixAudioProcessor p;
    // With no result, the text holds only version, valid, showRelative and tempoOctave; none of
    // the result keys appear while valid is 0.
    const std::string xml = std::string (declaration)
                            + "<PLIX version=\"1\" valid=\"0\" showRelative=\"0\" tempoOctave=\"0\"/>";
    // The text is 101 characters, so the blob is 8 + 101 + 1 = 110 bytes, as checked below.
    const Bytes expected = wrap (xml, 101);

    ASSERT_EQ (xml.size(), 101u);
    EXPECT_EQ (save (p), expected);
    EXPECT_EQ (save (p).size(), 110u);
    EXPECT_EQ (save (p), save (p));

    // The blob replaces whatever the host's block held.
    juce::MemoryBlock block (500, true);
    block.fillWith (0x5a);
    p.getStateInformation (block);
    // The 500 prefilled bytes shrink to 110, so nothing of the old contents survives past the
    // blob.
    ASSERT_EQ (block.getSize(), expected.size());
    EXPECT_EQ (std::memcmp (block.getData(), expected.data(), expected.size()), 0);
}

TEST (SavedState, FullStateKeepsEveryAttributeInOrderAndComesBackWhole)
{
    PlixAudioProcessor original;
    restore (original, wrap (fullXml));
    const auto blob = save (original);

    // Restoring and then saving reproduces the whole text with the declaration in front, and the
    // blob is that text plus 9 bytes: 8 for the header and 1 for the zero.
    EXPECT_EQ (textOf (blob), declaration + fullXml);
    EXPECT_EQ (blob.size(), textOf (blob).size() + 9);

    PlixAudioProcessor copy;
    // Set beforehand so that a restore which reset progress would show up below.
    copy.progress.store (0.25f);
    restore (copy, blob);

    const auto s = copy.getSummary();
    EXPECT_TRUE (s.valid);
    EXPECT_EQ (s.fileName, juce::String ("song.wav"));
    EXPECT_EQ (s.key.tonic, 9);
    EXPECT_EQ (s.key.minor, 1);
    EXPECT_EQ (s.referenceHz, 441.5);
    EXPECT_EQ (s.tuningCents, 5.89);
    EXPECT_TRUE (s.tempoValid);
    EXPECT_EQ (s.bpm, 123.456);
    EXPECT_TRUE (s.bpmFromLoop);
    EXPECT_TRUE (copy.showRelative.load());
    EXPECT_EQ (copy.tempoOctave.load(), -1);
    // An accepted blob with valid set to 1 moves the state to ready and clears any status message.
    EXPECT_EQ (copy.state.load(), ready);
    EXPECT_TRUE (copy.getStatusMessage().isEmpty());
    EXPECT_EQ (copy.progress.load(), 0.25f); // not part of the state

    // Saving the copy gives the same bytes, so a save and a restore form a fixed point.
    EXPECT_EQ (save (copy), blob);
}

TEST (SavedState, AwkwardNumbersSurviveSaveAndRestore)
{
    const double values[] = { 1.0 / 3.0, -0.0, 1.0e-7, -2.5e-300, std::numeric_limits<double>::min(), 1.0e300, 123456789.125,
                              -1.0e6, 999999.5, 1.0e-5, 440.0, inf, -inf,
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max(),
                              -1.7976931348623155e308 };

    for (const double v : values)
    {
        SCOPED_TRACE (v);
        // Twenty decimal places in scientific notation, more than a double needs, so reading the
        // text back yields v itself. The same text feeds all three doubles.
        const auto number = juce::String (v, 20, true);
        PlixAudioProcessor first;
        restore (first, wrap ("<PLIX valid=\"1\" referenceHz=\"" + number.toStdString() + "\" tuningCents=\""
                              + number.toStdString() + "\" bpm=\"" + number.toStdString() + "\"/>"));
        const auto restored = first.getSummary();

        // NaN never compares equal, so it is checked with isnan alone.
        if (std::isnan (v))
            EXPECT_TRUE (std::isnan (restored.bpm));
        else
            EXPECT_PRED2 (sameDouble, restored.bpm, v);

        // A second processor restored from the first one's save must hold the same summary and
        // save the same bytes, so the writer's text for every value reads back to that value.
        PlixAudioProcessor second;
        restore (second, save (first));
        expectSameSummary (second.getSummary(), restored);
        EXPECT_EQ (save (second), save (first));
    }
}

TEST (SavedState, NonFiniteNumbersAreWrittenAsText)
{
    PlixAudioProcessor p;
    restore (p, wrap ("<PLIX valid=\"1\" referenceHz=\"NaN\" tuningCents=\"-inf\" bpm=\"INF\"/>"));
    const auto text = textOf (save (p));

    // The reader takes nan and inf in any case; the writer puts out lower-case nan, inf and -inf.
    EXPECT_NE (text.find ("referenceHz=\"nan\" tuningCents=\"-inf\""), std::string::npos) << text;
    EXPECT_NE (text.find ("bpm=\"inf\""), std::string::npos) << text;
}

struct RestoreCase
{
    const char* name;
    std::string xml;
    bool valid;
    const char* fileName;
    int tonic;
    int minor;
    double referenceHz;
    double tuningCents;
    bool tempoValid;
    double bpm;
    bool bpmFromLoop;
    bool showRelative;
    int tempoOctave;
};

// Puts valid="1" in front of the given attributes, since result keys are read only when valid is
// true.
std::string withResult (const std::string& attributes)
{
    return "<PLIX valid=\"1\" " + attributes + "/>";
}

TEST (SavedState, RestoreReadsConvertsAndLimitsEachKey)
{
    // Tag names match PLIX in any case, but attribute names must match exactly. The result keys
    // are read only when valid is true, while showRelative and tempoOctave are always read. A
    // missing referenceHz keeps 440, but one that does not parse gives 0, as with "abc". Leading
    // numbers are taken and the rest dropped, so " 7.25xyz" gives 7.25. Exponents too large or too
    // small saturate to ±inf or -0.0.
    const std::string allResultKeys = "file=\"x.wav\" tonic=\"4\" minor=\"1\" referenceHz=\"430\" tuningCents=\"-3\""
                                      " tempoValid=\"1\" bpm=\"90\" bpmFromLoop=\"1\"";
    // clang-format off
    const RestoreCase cases[] = {
        { "bare root resets", "<PLIX/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "lower-case tag", "<plix valid=\"1\" tonic=\"3\"/>", true, "", 3, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "mixed-case tag", "<Plix valid=\"1\" tonic=\"3\"/>", true, "", 3, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "keys are case-sensitive", "<PLIX Valid=\"1\" ShowRelative=\"1\" tempooctave=\"2\"/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "invalid ignores result keys", "<PLIX valid=\"0\" " + allResultKeys + " showRelative=\"1\" tempoOctave=\"1\"/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, true, 1 },
        { "all result keys", withResult (allResultKeys), true, "x.wav", 4, 1, 430.0, -3.0, true, 90.0, true, false, 0 },
        { "missing referenceHz", withResult ("tonic=\"2\""), true, "", 2, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "referenceHz not a number", withResult ("referenceHz=\"abc\" bpm=\"x1\""), true, "", 0, 0, 0.0, 0.0, false, 0.0, false, false, 0 },
        { "numbers taken as read", withResult ("referenceHz=\"-12.5e1\" tuningCents=\" 7.25xyz\" bpm=\"0\""), true, "", 0, 0, -125.0, 7.25, false, 0.0, false, false, 0 },
        { "huge exponents saturate", withResult ("referenceHz=\"1e99999999999999999999\" tuningCents=\"-1e-99999999999999999999\" bpm=\"-3e400\""), true, "", 0, 0, inf, -0.0, false, -inf, false, false, 0 },
        { "tonic above range", withResult ("tonic=\"12\""), true, "", 11, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "tonic below range", withResult ("tonic=\"-1\""), true, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "tonic leading digits", withResult ("tonic=\" 5abc\""), true, "", 5, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "tonic plus sign", withResult ("tonic=\"+7\""), true, "", 7, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "tonic smallest int", withResult ("tonic=\"-2147483648\""), true, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "tonic past int", withResult ("tonic=\"99999999999999999999999\""), true, "", 11, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "tonic past 32 bits", withResult ("tonic=\"4294967300\""), true, "", 11, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "octave above range", "<PLIX tempoOctave=\"7\"/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 2 },
        { "octave below range", "<PLIX tempoOctave=\"-3\"/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, -2 },
        { "octave smallest int", "<PLIX tempoOctave=\"-2147483648\"/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, -2 },
        { "octave past int", "<PLIX tempoOctave=\"2147483648\"/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 2 },
        { "bool true", "<PLIX valid=\"true\" showRelative=\"true\"/>", true, "", 0, 0, 440.0, 0.0, false, 0.0, false, true, 0 },
        { "bool YES", "<PLIX valid=\"YES\" showRelative=\" yes \"/>", true, "", 0, 0, 440.0, 0.0, false, 0.0, false, true, 0 },
        { "bool 2", "<PLIX valid=\"2\" showRelative=\"-1\"/>", true, "", 0, 0, 440.0, 0.0, false, 0.0, false, true, 0 },
        { "bool past 32 bits", "<PLIX valid=\"4294967296\"/>", true, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "bool false", "<PLIX valid=\"false\" showRelative=\"false\"/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "bool no", "<PLIX valid=\"no\" showRelative=\"No\"/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "bool abc", "<PLIX valid=\"abc\" showRelative=\"0x1\"/>", false, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "minor 5", withResult ("minor=\"5\" tempoValid=\"yes\" bpmFromLoop=\"true\""), true, "", 0, 1, 440.0, 0.0, true, 0.0, true, false, 0 },
        { "file escapes", withResult ("file=\"a&amp;b'c&#94;d &#233;&#x1F3B5;&lt;&quot;.wav\""), true, "a&b'c^d \xc3\xa9\xf0\x9f\x8e\xb5<\".wav", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "file unescaped UTF-8", withResult ("file=\"\xc3\xbc\xc3\x9f.flac\""), true, "\xc3\xbc\xc3\x9f.flac", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "first of repeated keys", withResult ("tonic=\"4\" tonic=\"9\" file=\"a\" file=\"b\""), true, "a", 4, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "base64 names are other keys", withResult ("base64:tonic=\"-2147483648.AA\" base64:file=\"2000000000.AA\" base64:valid=\"0\""), true, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
        { "others ignored", "<PLIX version=\"99\" valid=\"1\" extra=\"5\"><tonic>3</tonic><child tonic=\"4\"/></PLIX>", true, "", 0, 0, 440.0, 0.0, false, 0.0, false, false, 0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // tonic is read as a wide integer and then clamped to 0..11, so 4294967300 gives 11 rather
        // than wrapping; tempoOctave is clamped to -2..2. Booleans are true for true or yes in any
        // case, with surrounding spaces, or for a non-zero integer such as 2, -1 or 4294967296.
        // "0x1" reads as 0 and so as false. The first of two repeated keys wins.
        SCOPED_TRACE (c.name);
        PlixAudioProcessor p;
        restore (p, wrap (fullXml)); // something to overwrite
        // Set to failed so the check below shows that an accepted restore replaces it: ready when
        // valid, idle otherwise.
        p.state.store (failed);

        restore (p, wrap (c.xml));

        const auto s = p.getSummary();
        EXPECT_EQ (s.valid, c.valid);
        EXPECT_EQ (s.fileName, juce::String::fromUTF8 (c.fileName));
        EXPECT_EQ (s.key.tonic, c.tonic);
        EXPECT_EQ (s.key.minor, c.minor);
        EXPECT_EQ (s.referenceHz, c.referenceHz);
        EXPECT_EQ (s.tuningCents, c.tuningCents);
        EXPECT_EQ (std::signbit (s.tuningCents), std::signbit (c.tuningCents));
        EXPECT_EQ (s.tempoValid, c.tempoValid);
        EXPECT_EQ (s.bpm, c.bpm);
        EXPECT_EQ (s.bpmFromLoop, c.bpmFromLoop);
        EXPECT_EQ (p.showRelative.load(), c.showRelative);
        EXPECT_EQ (p.tempoOctave.load(), c.tempoOctave);
        EXPECT_EQ (p.state.load(), c.valid ? ready : idle);
        EXPECT_TRUE (p.getStatusMessage().isEmpty());

        // Restoring the same blob again changes nothing.
        const auto once = save (p);
        restore (p, wrap (c.xml));
        EXPECT_EQ (save (p), once);
    }
}

// The restore done with the framework's own calls: unwrap, tag test, property tree, var
// conversions. Only for blobs those calls read safely.
struct FrameworkRestore
{
    // Stays false when getXmlFromBinary yields no element or the root tag is not PLIX; every other
    // field then keeps its default.
    bool accepted = false;
    AnalysisSummary summary;
    bool showRelative = false;
    int tempoOctave = 0;
};

// Reads the keys in the same order as the processor does: result keys only when valid is set,
// tonic clamped to 0..11 and tempoOctave to -2..2 after var's int conversion, and minor turned
// into 0 or 1 through var's bool conversion.
FrameworkRestore restoreWithFramework (const Bytes& blob)
{
    FrameworkRestore r;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.data(), (int) blob.size());

    if (xml == nullptr || ! xml->hasTagName ("PLIX"))
        return r;

    const auto tree = juce::ValueTree::fromXml (*xml);
    auto& s = r.summary;
    r.accepted = true;
    s.valid = (bool) tree.getProperty ("valid", false);

    if (s.valid)
    {
        s.fileName = tree.getProperty ("file").toString();
        s.key.tonic = juce::jlimit (0, 11, (int) tree.getProperty ("tonic", 0));
        s.key.minor = (bool) tree.getProperty ("minor", false) ? 1 : 0;
        s.referenceHz = (double) tree.getProperty ("referenceHz", 440.0);
        s.tuningCents = (double) tree.getProperty ("tuningCents", 0.0);
        s.tempoValid = (bool) tree.getProperty ("tempoValid", false);
        s.bpm = (double) tree.getProperty ("bpm", 0.0);
        s.bpmFromLoop = (bool) tree.getProperty ("bpmFromLoop", false);
    }

    r.showRelative = (bool) tree.getProperty ("showRelative", false);
    r.tempoOctave = juce::jlimit (-2, 2, (int) tree.getProperty ("tempoOctave", 0));
    return r;
}

// Gives the root count sibling entry elements, all one level down, either self-closed or closed by
// end tags. The tonic lets a case check which text was read.
std::string manyChildren (int count, bool withEndTags = false, int tonic = 8)
{
    std::string xml = "<PLIX valid=\"1\" tonic=\"" + std::to_string (tonic) + "\">";

    for (int i = 0; i < count; ++i)
        xml += "<entry index=\"" + std::to_string (i) + (withEndTags ? "\"></entry>" : "\"/>");

    return xml + "</PLIX>";
}

// Nests depth <a> elements inside the root. For example, nested(2) is <PLIX
// ...><a><a></a></a></PLIX>; depth 255 is accepted and 256 refused.
std::string nested (int depth)
{
    std::string xml = "<PLIX valid=\"1\" tonic=\"6\">";

    for (int i = 0; i < depth; ++i)
        xml += "<a>";

    for (int i = 0; i < depth; ++i)
        xml += "</a>";

    return xml + "</PLIX>";
}

// For each text here, the processor must accept it and end with exactly the fields
// restoreWithFramework gives. Its own checks thus agree with the framework on comments,
// instructions, CDATA, character references, whitespace, spacing inside tags and early stops.
TEST (SavedState, OrdinaryHandWrittenStatesLoadAsTheFrameworkReadsThem)
{
    const std::string states[] = {
        declaration + fullXml,
        "<PLIX tempoOctave=\"1\" bpm=\"99.5\" extra=\"x\" valid=\"1\" tonic=\"3\" minor=\"0\" showRelative=\"yes\""
        " file=\"a.wav\" referenceHz=\"438.25\" tuningCents=\"-1e-3\" bpmFromLoop=\"TRUE\" tempoValid=\"1\"/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PLIX\n\tversion = \"1\"\r\n valid='1' tonic='4'\n"
        "  referenceHz=' 441.0 '\tbpm=\"\n120\"\n/>\n\n",
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<!-- written by hand -->\n"
        "<?editor saved?>\n<PLIX valid=\"1\" tonic=\"2\" file='say &quot;hi&quot; &amp; &apos;bye&apos;'></PLIX>",
        "<PLIX valid=\"1\" tonic=\"5\" minor=\"yes\">\n  <!-- options -->\n  <options a=\"1\"><b/>text &amp; more</options>\n"
        "  <![CDATA[ raw <text> ]]>\n  <c>1</c>\n  <d><e><f x=\"&lt;\"/></e></d>\n</PLIX>",
        "<plix valid=\"1\" file=\"\xc3\xbc\xc3\x9f \xe2\x99\xaf &#x1F3B5;.flac\" tonic=\"&#52;\" bpm=\"&#49;&#50;&#x33;.5\"/>",
        "<PLIX valid=\"1\" file=\"a&AMP;b&Quot;c\" tonic=\"6\" tempoOctave=\"+1\" showRelative=\"+1\"/>",
        "<PLIX valid=\"0\" showRelative=\"1\" tempoOctave=\"-1\"><result tonic=\"4\"/></PLIX>",
        manyChildren (100),
        // Shapes the parser reads safely although they look like a fault somewhere else.
        manyChildren (130, true),
        manyChildren (300),
        nested (255),
        "<!-- rock & roll <?not an instruction?> -->\n<PLIX valid=\"1\" tonic=\"3\"><!-- R&B, <?x --></PLIX>",
        "<PLIX valid=\"1\" tonic=\"3\" file=\"a.wav\"><![CDATA[ rock & roll <?pi?> <!ENTITY x \"y\"> ]]></PLIX>",
        "<PLIX valid=\"1\" tonic=\"3\"/>\n<?editor saved?>\n<!-- & --> & <? <a><b>",
        "<PLIX valid=\"1\" tonic=\"3\"><a/></PLIX><?pi?>text<!ENTITY b \"c\">",
        "<!DOCTYPE PLIX><!-- <!ENTITY a \"x\"> --><PLIX valid=\"1\" tonic=\"9\" file=\"&a;\"/>",
        "<PLIX <?pi?> <!-- c --> valid=\"1\" tonic=\"2\" file=\"<?x?>&lt;!ENTITY&gt;\"><child <?pi?> x=\"1\"/></PLIX>",
        "<PLIX valid=\"1\" tonic=\"4\" file=\"&#1124515;&#x161C21;&#x3FFFFF;&#1114112;.wav\"/>",
        "< PLIX valid = \"1\" tonic=\"1\" ><a >text</a ><b></ wrong-name ></PLIX >",
        // Texts the parser stops reading early without an error: it keeps what it has read.
        "<PLIX valid=\"1\" tonic=\"5\" file=x.wav tempoOctave=\"2\"/>",
        "<PLIX valid=\"1\" tonic=\"5\"><a v=x/>text</PLIX>",
        "<PLIX valid=\"1\" tonic=\"5\" showRelative=\"1\"",
        "<PLIX valid=\"1\" tonic=\"5\"><a><b></",
        std::string (declaration) + "\n<!DOCTYPE PLIX>\n<!-- no <!DOCTYPE here -->\n<PLIX valid=\"1\" tonic=\"7\" file=\"&x;\"/>",
    };

    for (const auto& xml : states)
    {
        SCOPED_TRACE (xml);
        const auto blob = wrap (xml);
        const auto expected = restoreWithFramework (blob);
        // Each text must be one the framework itself reads, or the comparison below would have no
        // reference.
        ASSERT_TRUE (expected.accepted);

        PlixAudioProcessor p;
        // A refusal leaves this failed value in place, which tells it apart from an accepted
        // restore that sets ready or idle.
        p.state.store (failed);
        restore (p, blob);

        ASSERT_NE (p.state.load(), failed) << "refused";
        const auto s = p.getSummary();
        EXPECT_EQ (s.valid, expected.summary.valid);
        EXPECT_EQ (s.fileName, expected.summary.fileName);
        EXPECT_EQ (s.key.tonic, expected.summary.key.tonic);
        EXPECT_EQ (s.key.minor, expected.summary.key.minor);
        EXPECT_EQ (s.referenceHz, expected.summary.referenceHz);
        EXPECT_EQ (s.tuningCents, expected.summary.tuningCents);
        EXPECT_EQ (s.tempoValid, expected.summary.tempoValid);
        EXPECT_EQ (s.bpm, expected.summary.bpm);
        EXPECT_EQ (s.bpmFromLoop, expected.summary.bpmFromLoop);
        EXPECT_EQ (p.showRelative.load(), expected.showRelative);
        EXPECT_EQ (p.tempoOctave.load(), expected.tempoOctave);
        EXPECT_EQ (p.state.load(), s.valid ? ready : idle);
    }
}

TEST (SavedState, FileNameCharactersAreEscapedAndComeBack)
{
    const auto name = juce::String::fromUTF8 ("Mix & Match 'live'^`2` \xc3\xa9t\xc3\xa9 \"<1>\".wav");
    PlixAudioProcessor p;
    restore (p, wrap (withResult ("file=\"Mix &amp; Match 'live'&#94;&#96;2&#96; &#233;t&#233; &quot;&lt;1&gt;&quot;.wav\"")));
    ASSERT_EQ (p.getSummary().fileName, name);

    const auto text = textOf (save (p));
    EXPECT_NE (text.find ("file=\"Mix &amp; Match 'live'&#94;&#96;2&#96; &#233;t&#233; &quot;&lt;1&gt;&quot;.wav\""),
               std::string::npos)
        << text;

    // Every saved byte is printable ASCII, because non-ASCII and special characters are written as
    // references, for example é as &#233;.
    for (const auto c : text)
        EXPECT_TRUE (c >= 0x20 && c < 0x7f) << "byte " << (int) (unsigned char) c;

    PlixAudioProcessor copy;
    restore (copy, save (p));
    EXPECT_EQ (copy.getSummary().fileName, name);
}

// Builds bytes from int values, each cut to unsigned char, for blobs too short or too odd for
// wrap.
Bytes raw (std::initializer_list<int> bytes)
{
    Bytes b;
    for (const int v : bytes)
        b.push_back ((unsigned char) v);
    return b;
}

struct BlobCase
{
    const char* name;
    Bytes blob;
    bool accepted;
};

TEST (SavedState, BlobChecksDecideWhetherAnythingChanges)
{
    // Every accepted case carries tonic 6. Refused are: blobs with too little text; a wrong or
    // byte-swapped magic; a length of zero or one with the top bit set; malformed XML or another
    // root tag; nesting of 256 levels or more; any entity declaration; bad, cut or out-of-range
    // references; bare ampersands; malformed UTF-8; and instructions inside the root.
    const std::string good = "<PLIX valid=\"1\" tonic=\"6\"/>";
    const std::string goodWithDeclaration = declaration + good;
    // The length of 200 claims more than the text holds, and non-text bytes follow the zero. The
    // case is still accepted, so reading stops at the zero.
    auto garbageAfterZero = wrap (good, 200);
    garbageAfterZero.insert (garbageAfterZero.end(), { 0xff, 0xfe, '<', '&' });
    // The text ends in an incomplete multi-byte character with no zero after it, while the length
    // of 4000 points past the data.
    auto cutMidCharacter = wrap (good + "\xe2\x82", 4000, 0x21324356, false);
    // Neither closed siblings nor "/>" inside a value hide how deep the elements go.
    auto closedThenDeep = manyChildren (50, true);
    closedThenDeep.insert (closedThenDeep.rfind ("</PLIX>"), nested (300));
    // Each <a> holds a value containing "/>" and stays open, so 300 levels nest even though every
    // tag's text looks like a self-close.
    std::string endsInValues = "<PLIX valid=\"1\" tonic=\"6\">";
    for (int i = 0; i < 300; ++i)
        endsInValues += "<a v=\"/>\">";
    for (int i = 0; i < 300; ++i)
        endsInValues += "</a>";
    endsInValues += "</PLIX>";

    // clang-format off
    const BlobCase cases[] = {
        { "empty", {}, false },
        { "header only", raw ({ 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0 }), false },
        { "one text byte", raw ({ 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0, '<' }), false },
        { "wrong magic", wrap (good, (std::uint32_t) good.size(), 0x21324357), false },
        { "big-endian magic", wrap (good, (std::uint32_t) good.size(), 0x56433221), false },
        { "zero length", wrap (good, 0), false },
        { "negative length", wrap (good, 0x80000000u), false },
        { "minus one length", wrap (good, 0xffffffffu), false },
        { "unmatched quotes", wrap ("<PLIX valid=\"1\" tonic=\"6/>"), false },
        { "attribute without value", wrap ("<PLIX valid tonic=\"6\"/>"), false },
        { "not XML", wrap ("PLIX"), false },
        { "zero byte first", wrap (std::string ("\0", 1) + good, 40), false },
        { "another root tag", wrap ("<STATE valid=\"1\"/>"), false },
        { "tag with a prefix", wrap ("<XPLIX valid=\"1\"/>"), false },
        { "deep nesting", wrap (nested (300)), false },
        { "nesting deeper than any stack", wrap (nested (300000)), false },
        { "document type with entities", wrap ("<!DOCTYPE PLIX [<!ENTITY a \"1\">]><PLIX valid=\"&a;\" tonic=\"6\"/>"), false },
        { "entity declared in lower case", wrap ("<!DOCTYPE PLIX [<!entity a \"&a;\">]><PLIX valid=\"1\" tonic=\"6\" file=\"&a;\"/>"), false },
        { "parameter entity", wrap ("<!DOCTYPE PLIX [<!ENTITY % p \"<!ENTITY a '1'>\"> %p;]><PLIX valid=\"1\" tonic=\"6\"/>"), false },
        { "reference cut at the end", wrap ("<PLIX valid=\"1\" tonic=\"6\" file=\"&#x"), false },
        { "reference cut in the length", wrap ("<PLIX valid=\"1\" file=\"&#x41;\"/>", 26), false },
        { "bare ampersand", wrap ("<PLIX valid=\"1\" file=\"a & b\"/>"), false },
        { "markup in a reference", wrap ("<PLIX valid=\"1\">&<PLIX valid=\"0\";</PLIX>"), false },
        { "reference beyond the decoder's range", wrap ("<PLIX valid=\"1\" tonic=\"6\" file=\"&#4194304;\"/>"), false },
        { "hex reference beyond the decoder's range", wrap ("<PLIX valid=\"1\" tonic=\"6\" file=\"&#x400000;\"/>"), false },
        { "reference far beyond it", wrap ("<PLIX valid=\"1\" tonic=\"6\">&#999999999999;</PLIX>"), false },
        { "hex reference too long", wrap ("<PLIX valid=\"1\" file=\"&#x000000041;\"/>"), false },
        { "lone lead byte", wrap ("<PLIX valid=\"1\" file=\"\xc3\"/>"), false },
        { "overlong slash", wrap ("<PLIX valid=\"1\" file=\"\xc0\xaf\"/>"), false },
        { "surrogate bytes", wrap ("<PLIX valid=\"1\" file=\"\xed\xa0\x80\"/>"), false },
        { "character cut by the data", cutMidCharacter, false },
        { "instruction inside the element", wrap ("<PLIX valid=\"1\" tonic=\"6\"><?pi?>text</PLIX>"), false },
        { "instruction inside a child", wrap ("<PLIX valid=\"1\" tonic=\"6\"><a>x<?pi?>y</a></PLIX>"), false },
        { "instruction after a comment in the element", wrap ("<PLIX valid=\"1\" tonic=\"6\"><!-- c --><?pi?></PLIX>"), false },
        { "nesting one past the limit", wrap (nested (256)), false },
        { "deep nesting after many closed children", wrap (closedThenDeep), false },
        { "deep nesting in tags whose values look like ends", wrap (endsInValues), false },
        { "entity declared after a comment in the document type", wrap ("<!DOCTYPE PLIX [<!-- x --><!ENTITY a \"1\">]><PLIX valid=\"&a;\" tonic=\"6\"/>"), false },
        { "bare ampersand in a child's text", wrap ("<PLIX valid=\"1\" tonic=\"6\"><a>rock & roll</a></PLIX>"), false },
        { "reference cut inside a child's value", wrap ("<PLIX valid=\"1\" tonic=\"6\"><a v=\"&#x41\"/></PLIX>"), false },
        { "child's tag cut by the end", wrap ("<PLIX valid=\"1\" tonic=\"6\"><a v=\"1\""), false },
        { "comment left open in the element", wrap ("<PLIX valid=\"1\" tonic=\"6\"><!-- never closed"), false },
        { "name beyond ASCII", wrap ("<PLIX valid=\"1\" tonic=\"6\"><\xc3\xa9/></PLIX>"), false },
        { "plain", wrap (good), true },
        { "instructions before the root", wrap ("<?xml version=\"1.0\"?><?pi x?><PLIX valid=\"1\" tonic=\"6\"/>"), true },
        { "with declaration", wrap (goodWithDeclaration), true },
        { "length beyond the data", wrap (good, 100000), true },
        { "largest length", wrap (good, 0x7fffffffu, 0x21324356, false), true },
        { "no zero byte", wrap (good, (std::uint32_t) good.size(), 0x21324356, false), true },
        { "bytes after the zero", garbageAfterZero, true },
        { "length cuts trailing bytes", wrap (good + "\xff\xfe", (std::uint32_t) good.size()), true },
        { "a few children", wrap (nested (20)), true },
        { "document type alone", wrap ("<!DOCTYPE PLIX><PLIX valid=\"1\" tonic=\"6\"/>"), true },
        { "document type naming a file", wrap (std::string (declaration) + "<!DOCTYPE PLIX SYSTEM \"plix.dtd\">\n<PLIX valid=\"1\" tonic=\"6\" file=\"&x;\"/>"), true },
        { "comments and references", wrap ("<!-- saved --><PLIX valid=\"1\" tonic=\"&#54;\" file=\"&amp;&AMP;&apos;&unknown;\"/>"), true },
        { "references beyond Unicode the writer writes", wrap ("<PLIX valid=\"1\" tonic=\"6\" file=\"&#1114112;&#x3FFFFF;&#4194303;\"/>"), true },
        { "nesting at the limit", wrap (nested (255)), true },
        { "ampersand in a comment and in CDATA", wrap ("<!-- & --><PLIX valid=\"1\" tonic=\"6\"><!-- & --><![CDATA[&]]></PLIX>"), true },
        { "instruction after the root", wrap ("<PLIX valid=\"1\" tonic=\"6\"></PLIX><?pi?>text &"), true },
        { "many children", wrap (manyChildren (300, false, 6)), true },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlixAudioProcessor p;
        // The starting state differs from every accepted case in tonic, showRelative and
        // tempoOctave, so an accepted blob must visibly replace all three. A refused one must
        // leave the saved bytes and the failed state as they were.
        restore (p, wrap ("<PLIX valid=\"1\" tonic=\"2\" showRelative=\"1\" tempoOctave=\"1\"/>"));
        p.state.store (failed);
        const auto before = save (p);

        // An empty case passes a null pointer with size zero.
        p.setStateInformation (c.blob.empty() ? nullptr : c.blob.data(), (int) c.blob.size());

        if (c.accepted)
        {
            EXPECT_EQ (p.state.load(), ready);
            EXPECT_EQ (p.getSummary().key.tonic, 6);
            EXPECT_FALSE (p.showRelative.load());
            EXPECT_EQ (p.tempoOctave.load(), 0);
        }
        else
        {
            EXPECT_EQ (p.state.load(), failed);
            EXPECT_EQ (save (p), before);
        }
    }
}

TEST (SavedState, NullDataIsIgnored)
{
    PlixAudioProcessor p;
    p.state.store (failed);
    // Null data with a non-zero size is refused without being read, so the state stays failed.
    p.setStateInformation (nullptr, 500);
    EXPECT_EQ (p.state.load(), failed);
}

// A WAV file of about 2 GB of digital silence, sparse on disk, so an analysis of it keeps reading
// blocks until it is told to stop.
class RunningAnalysis : public ::testing::Test
{
protected:
    // Writes a 44-byte RIFF header for 16-bit mono PCM at 44100 Hz, with 88200 bytes per second
    // and 2 bytes per frame. Its data chunk claims dataBytes, and 128 bytes of zero samples
    // follow. Growing the file below leaves about 24,000 seconds of silence to read.
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        file = folder.getChildFile ("endless.wav");
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (0x7ffffff0);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1); // PCM
        out.writeShort (1); // mono
        out.writeInt (44100);
        out.writeInt (88200);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        for (int i = 0; i < 64; ++i)
            out.writeShort (0);
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        // The analysis reads only what the file holds, so it holds all the header promises.
        std::filesystem::resize_file (file.getFullPathName().toStdString(), dataStart + dataBytes);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The size of the header written above: 12 bytes of RIFF and WAVE, 24 bytes for the fmt chunk
    // and 8 for the data chunk header.
    static constexpr uintmax_t dataStart = 44;
    // Even, so the data holds whole 16-bit frames, and below 2^31, so the int written for it stays
    // positive.
    static constexpr uintmax_t dataBytes = 0x7fffffc0;

    // Waits until progress rises above zero, meaning blocks are being read, and then requires the
    // run still to be analysing.
    void startAndWaitForBlocks (PlixAudioProcessor& p)
    {
        p.startAnalysis (file);
        ASSERT_TRUE (waitFor ([&] { return p.progress.load() > 0.0f; }));
        ASSERT_EQ (p.state.load(), analysing);
    }

    // True if progress rises past its current value within waitFor's 10 s, which shows the run has
    // not stopped.
    static bool keepsReading (PlixAudioProcessor& p)
    {
        const float before = p.progress.load();
        return waitFor ([&] { return p.progress.load() > before; });
    }

    // Its own folder per test process: ctest runs the cases side by side.
    const juce::File folder = createUniqueTestFolder ("plix_state");
    juce::File file;
};

TEST_F (RunningAnalysis, RefusedBlobLeavesItRunningAndAcceptedOneStopsItFirst)
{
    PlixAudioProcessor p;
    restore (p, wrap (fullXml));
    const auto savedBefore = save (p);
    startAndWaitForBlocks (p);
    const auto status = juce::String::fromUTF8 ("Analysing endless.wav\xe2\x80\xa6");
    ASSERT_EQ (p.getStatusMessage(), status);

    // A wrong root, cut text, a zero length, a wrong magic, nesting too deep and three stray
    // bytes: each is refused.
    const Bytes refused[] = { wrap ("<STATE/>"), wrap ("<PLIX valid=\"1"), wrap ("<PLIX/>", 0), wrap ("<PLIX/>", 7, 0x12345678),
                              wrap (nested (400)), raw ({ 1, 2, 3 }) };

    for (const auto& blob : refused)
    {
        // A refused blob neither stops the run nor touches its status message.
        restore (p, blob);
        EXPECT_EQ (p.state.load(), analysing);
        EXPECT_EQ (p.getStatusMessage(), status);
    }

    EXPECT_TRUE (keepsReading (p));
    EXPECT_EQ (save (p), savedBefore);

    // This accepted blob stops the run and then applies itself: the result becomes invalid, the
    // state idle and the message empty, while showRelative takes the new value.
    restore (p, wrap ("<PLIX valid=\"0\" showRelative=\"1\"/>"));

    // Stopped before the restore wrote anything, so nothing the run does can follow.
    const float progressAfter = p.progress.load();
    EXPECT_EQ (p.state.load(), idle);
    EXPECT_TRUE (p.getStatusMessage().isEmpty());
    EXPECT_FALSE (p.getSummary().valid);
    EXPECT_TRUE (p.showRelative.load());
    // Pauses 100 ms, long enough for a run that was still going to raise progress or change the
    // state.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (p.progress.load(), progressAfter);
    EXPECT_EQ (p.state.load(), idle);
    EXPECT_GT (progressAfter, 0.0f); // a restore never writes progress
}

TEST_F (RunningAnalysis, SavingNeitherStopsNorWaitsForIt)
{
    PlixAudioProcessor p;
    restore (p, wrap (fullXml));
    const auto savedBefore = save (p);
    startAndWaitForBlocks (p);

    // The run would take minutes to end; a save that waited for it would hang here.
    EXPECT_EQ (save (p), savedBefore);
    EXPECT_EQ (p.state.load(), analysing);
    EXPECT_TRUE (keepsReading (p));
    p.stopAnalysis();
}

TEST_F (RunningAnalysis, SaveAfterAFailedRunKeepsTheLastResult)
{
    PlixAudioProcessor p;
    restore (p, wrap (fullXml));
    const auto savedBefore = save (p);

    // A file that does not exist makes the run fail, with a status beginning "Cannot read file: ".
    p.startAnalysis (folder.getChildFile ("missing.wav"));
    ASSERT_TRUE (waitFor ([&] { return p.state.load() == failed; }));
    ASSERT_TRUE (p.getStatusMessage().startsWith ("Cannot read file: "));

    // The failed run leaves the saved result alone. The blob equals the one from before, and
    // restoring it brings the state back to ready with no message.
    const auto blob = save (p);
    EXPECT_EQ (blob, savedBefore);

    restore (p, blob);
    EXPECT_EQ (p.state.load(), ready);
    EXPECT_TRUE (p.getStatusMessage().isEmpty());
}

TEST_F (RunningAnalysis, AnalysedResultSavesAllTwelveKeysAndRestoresWhole)
{
    // Twelve seconds of synthetic audio with tonic 9, minor mode, a 13-cent offset and 124 bpm, so
    // that a real analysis yields a full result.
    MusicParams music;
    music.tonic = 9;
    music.minor = true;
    music.centsOffset = 13.0;
    music.bpm = 124.0;
    const auto samples = SyntheticMusic (music).render (12.0);
    const auto song = folder.getChildFile ("song.wav");
    {
        auto stream = song.createOutputStream();
        ASSERT_NE (stream, nullptr);
        juce::WavAudioFormat wav;
        // Writes mono 32-bit samples. Once createWriterFor succeeds, the writer owns the stream,
        // so the unique_ptr gives it up. The writer's destruction at the block's end closes the
        // file before the analysis opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), music.sampleRate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        const float* channels[] = { samples.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) samples.size()));
    }

    PlixAudioProcessor p;
    p.startAnalysis (song);
    // Allows up to 60 s, since a real analysis of 12 seconds takes far longer than the default
    // wait.
    ASSERT_TRUE (waitFor ([&] { return p.state.load() == ready || p.state.load() == failed; }, 60000));
    ASSERT_EQ (p.state.load(), ready) << p.getStatusMessage();
    p.showRelative.store (true);
    p.tempoOctave.store (-2);

    const auto blob = save (p);
    const auto xml = juce::parseXML (juce::String (textOf (blob)));
    ASSERT_NE (xml, nullptr);
    // All twelve attributes, in the exact order the writer puts them out.
    const char* order[] = { "version", "valid", "file", "tonic", "minor", "referenceHz", "tuningCents",
                            "tempoValid", "bpm", "bpmFromLoop", "showRelative", "tempoOctave" };
    ASSERT_EQ (xml->getNumAttributes(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (xml->getAttributeName (i), juce::String (order[i]));
    EXPECT_EQ (xml->getStringAttribute ("file"), juce::String ("song.wav"));

    PlixAudioProcessor copy;
    restore (copy, blob);
    expectSameSummary (copy.getSummary(), p.getSummary());
    EXPECT_TRUE (copy.showRelative.load());
    EXPECT_EQ (copy.tempoOctave.load(), -2);
    EXPECT_EQ (copy.state.load(), ready);
    EXPECT_TRUE (copy.getStatusMessage().isEmpty());
}

// Linux file names may hold any bytes. The framework reads them as code points of its own UTF-8
// decoder, and its XML writer saves those as references, some beyond U+10FFFF: the state has to
// load again all the same.
TEST_F (RunningAnalysis, FileNamesOfAnyBytesComeBackAfterSaveAndRestore)
{
    MusicParams music;
    music.tonic = 4;
    const auto samples = SyntheticMusic (music).render (6.0);
    juce::MemoryBlock wavBytes;
    {
        // The writer takes ownership of this stream, and deleting the writer at the block's end
        // completes the WAV bytes in wavBytes.
        auto* stream = new juce::MemoryOutputStream (wavBytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, music.sampleRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const float* channels[] = { samples.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) samples.size()));
    }

    // Sixty-two copies of a four-byte sequence make 248 bytes; with "abc.wav" the name is 255
    // bytes, a common limit for a single file name.
    std::string longName;
    while (longName.size() + 4 <= 248)
        longName += "\xf5\xa1\xb0\xa1";
    longName += "abc.wav";
    ASSERT_EQ (longName.size(), 255u);

    const struct
    {
        const char* what;
        std::string name;
        const char* savedAs;  // how the name stands in the saved text
        bool sameBytes;       // false: the framework decodes the stray byte as a control character,
                              // which is what comes back and what the window shows
    } cases[] = {
        { "lead byte beyond U+10FFFF", "\xf5\xa1\xb0\xa1.wav", "&#1448993;.wav", true },
        { "code point beyond U+10FFFF", "\xf4\x92\xa2\xa3.wav", "&#1124515;.wav", true },
        { "lone continuation byte", "loop\x85.wav", "loop&#5;.wav", false },
        { "Latin-1 e acute", "caf\xe9.wav", "caf&#9;.wav", false },
        { "XML's special characters", "a&b<c>d\"e'f.wav", "a&amp;b&lt;c&gt;d&quot;e'f.wav", true },
        { "255 bytes", longName, "&#1448993;&#1448993;", true },
    };

    const std::string folderPath = folder.getFullPathName().toStdString();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const std::string path = folderPath + "/" + c.name;
        {
            // Writes through the C library with the raw bytes as the path, so the name on disk is
            // exactly c.name, whatever those bytes are.
            std::FILE* out = std::fopen (path.c_str(), "wb");
            ASSERT_NE (out, nullptr);
            EXPECT_EQ (std::fwrite (wavBytes.getData(), 1, wavBytes.getSize(), out), wavBytes.getSize());
            std::fclose (out);
        }
        // The processor receives the path as the framework's UTF-8 decoding of those same bytes.
        const juce::File file (juce::String::fromUTF8 (path.data(), (int) path.size()));
        const auto name = juce::String::fromUTF8 (c.name.data(), (int) c.name.size());

        PlixAudioProcessor original;
        original.startAnalysis (file);
        ASSERT_TRUE (waitFor ([&] { return original.state.load() == ready || original.state.load() == failed; }, 60000));
        ASSERT_EQ (original.state.load(), ready) << original.getStatusMessage();
        ASSERT_EQ (std::string (original.getSummary().fileName.toRawUTF8()), c.name);
        original.showRelative.store (true);
        original.tempoOctave.store (1);

        const auto blob = save (original);
        // The name must appear right after file=" in the form savedAs gives; for the 255-byte
        // name, only its first two references are checked.
        EXPECT_NE (textOf (blob).find (std::string ("file=\"") + c.savedAs), std::string::npos) << textOf (blob);

        PlixAudioProcessor copy;
        copy.state.store (failed);
        restore (copy, blob);

        ASSERT_EQ (copy.state.load(), ready) << "refused";
        expectSameSummary (copy.getSummary(), original.getSummary());
        EXPECT_EQ (copy.getSummary().fileName, name);
        // Whether the restored name has the original bytes depends on sameBytes: a stray byte
        // decodes to a control character and comes back as that character.
        EXPECT_EQ (std::string (copy.getSummary().fileName.toRawUTF8()) == c.name, c.sameBytes);
        EXPECT_TRUE (copy.showRelative.load());
        EXPECT_EQ (copy.tempoOctave.load(), 1);
        EXPECT_TRUE (copy.getStatusMessage().isEmpty());
        // Saving the restored copy gives the original blob, so even these names make a stable
        // round trip.
        EXPECT_EQ (save (copy), blob);

        EXPECT_EQ (std::remove (path.c_str()), 0);
    }
}

// Every text the restore accepts is well-formed UTF-8 whose references name at most U+3FFFFF, so a
// restored name never holds bytes that the framework's strings mis-measure: a zero reference adds
// nothing, the rest are encoded as the framework encodes them.
TEST (SavedState, RestoredFileNamesAreMeasuredRightByTheFramework)
{
    const struct
    {
        const char* attribute;
        std::string name;
    } cases[] = {
        { "a&#0;b.wav", "ab.wav" },
        { "&#x80;", "\xc2\x80" },
        { "&#xC0;&#x80;", "\xc3\x80\xc2\x80" },
        { "&#xD800;", "\xed\xa0\x80" },
        { "&#x10FFFF;", "\xf4\x8f\xbf\xbf" },
        { "&#x3FFFFF;", "\xff\xbf\xbf\xbf" },
        { "&#5;.wav", "\x05.wav" },
        { "caf\xc3\xa9.wav", "caf\xc3\xa9.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        PlixAudioProcessor p;
        restore (p, wrap (withResult (std::string ("file=\"") + c.attribute + "\"")));

        ASSERT_EQ (p.state.load(), ready) << "refused";
        const auto name = p.getSummary().fileName;
        EXPECT_TRUE (isMeasuredRight (name));
        // The name's raw UTF-8 equals the expected bytes. For example, &#x80; becomes two bytes
        // and &#x3FFFFF; four.
        EXPECT_EQ (std::string (name.toRawUTF8()), c.name);
    }
}

TEST (SavedState, RestoreNeverOpensTheNamedFile)
{
    // getNonexistentChildFile picks a name with no file behind it. The restore accepts that name
    // and keeps it, and the file is still absent afterwards.
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("plix-gone", ".wav", false);
    PlixAudioProcessor p;
    restore (p, wrap (withResult ("file=\"" + missing.getFileName().toStdString() + "\" tonic=\"1\"")));

    EXPECT_EQ (p.state.load(), ready);
    EXPECT_EQ (p.getSummary().fileName, missing.getFileName());
    EXPECT_FALSE (missing.exists());
}

TEST (StateFormat, DoubleTextsReadAsTheFrameworkReadsThem)
{
    const char* texts[] = { "440.0", "441.5", "-0.0", "0.3333333333333333", "1.0e-7", "1.0e300", "-2.5e-300",
                            "4.940656458412465e-324", "123456789.125", "  12.5abc", "+3.25", ".5", "5.", "1e5",
                            "1E+05", "2.5e-3x", "0001.5000", "1.2.3", "e5", "-", "", "abc", "nan", "-NaN", "inf",
                            "-Infinity", "1e308", "1e309", "1e310", "1e-307", "1e-308", "1e-309",
                            "12345678901234567890123", "0.12345678901234567890123", "1234567890123456789e-20",
                            "99999999999999999999e290", "\t\n 7", "2.5e", "2.5e+", "2.5E-x", ".", "-.", "-+5", "+-5", "0e5",
                            "1e-5" };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        // The reference is juce::String's own getDoubleValue. Equal values must also agree in the
        // sign of zero, and NaN is matched with isnan. The texts cover partial numbers, signs,
        // bare points, overflow and underflow near the double limits, and long runs of digits.
        const double expected = juce::String (text).getDoubleValue();
        const double actual = stateformat::leadingDouble (juce::String (text));

        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (actual));
        else
        {
            EXPECT_EQ (actual, expected);
            EXPECT_EQ (std::signbit (actual), std::signbit (expected));
        }
    }
}

TEST (StateFormat, IntAndBoolTextsReadAsTheFrameworkReadsThem)
{
    // Texts whose number fits an int: the framework's own conversions are the reference.
    const char* texts[] = { "0", "7", "-7", "+7", "+0", "+1", " 7", "\t\n\r 7", "\x0b\x0c" "3", "7abc", "- 4", "--4", "-+4",
                            "abc", "", "  ", "1e3", "0x10", "1.5", "0.5", "-0", "00", "007", "2147483647", "-2147483647",
                            "\xc2\xa0" "5", "\xe2\x80\x83" "5", "\xe3\x80\x80" "5", "\x1c" "5", "\x1f" "5", "\xc2\x85" "5",
                            "\xe2\x80\xa8" "5", "\xd9\xa3", "true", "yes", " TRUE ", "Yes\n", "\tyEs", "no", "false", "truex",
                            "true1", "y", "on", "\xc2\xa0true", "true\xe2\x80\x83", "\x1ctrue" };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto s = juce::String::fromUTF8 (text);
        // With the full int range as limits, readClampedInt must match getIntValue, and readBool
        // must match var's bool conversion. The texts include Unicode spaces, control characters,
        // a non-ASCII digit and near misses such as "truex" and "on".
        EXPECT_EQ (stateformat::readClampedInt (s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
                   s.getIntValue());
        EXPECT_EQ (stateformat::readBool (s), (bool) juce::var (s));
    }
}

TEST (StateFormat, DoublesAreWrittenAsTheFrameworkWritesThem)
{
    const double ordinary[] = { 440.0, 441.5, 5.89, -3.0, 0.0, -0.0, 1.0 / 3.0, -2.0 / 3.0, 1.0e-7, 1.0e-5, 1.5e-5,
                                999999.5, 1.0e6, -1.0e6, 123456789.125, 1.0e300, -2.5e-300,
                                std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                1.7976931348623e308 };

    for (const double v : ordinary)
    {
        SCOPED_TRACE (v);
        // For ordinary finite values, the text equals the text var gives for the same double.
        EXPECT_EQ (stateformat::doubleValue (v).toString(), juce::var (v).toString());
    }

    // Only where sixteen digits would read back as infinity, and for the values that have no digits.
    constexpr double largest = std::numeric_limits<double>::max();
    // Seventeen significant digits here, as in 1.7976931348623157e+308, so the text reads back as
    // the largest double rather than as infinity.
    EXPECT_EQ (stateformat::doubleValue (largest).toString(), juce::String ("1.7976931348623157e+308"));
    EXPECT_EQ (stateformat::doubleValue (-largest).toString(), juce::String ("-1.7976931348623157e+308"));
    EXPECT_EQ (stateformat::doubleValue (inf).toString(), juce::var (inf).toString());
    EXPECT_EQ (stateformat::doubleValue (-inf).toString(), juce::var (-inf).toString());
    EXPECT_EQ (stateformat::doubleValue (std::numeric_limits<double>::quiet_NaN()).toString(), juce::String ("nan"));
}

TEST (StateFormat, ExtremeNumberTextsSaturate)
{
    // 1200 sevens overflow to inf. With e-1300 added, the value becomes 0.777... × 10^1200 ×
    // 10^-1300, that is 7.777777777777778e-101. "0." followed by 400 zeros and a 1 is 1e-401,
    // below the smallest denormal, so it reads as 0.
    const std::string manyDigits (1200, '7');
    const struct
    {
        std::string text;
        double expected;
    } cases[] = {
        { "1e99999999999999999999999", inf },
        { "-1e99999999999999999999999", -inf },
        { "1e-99999999999999999999999", 0.0 },
        { manyDigits, inf },
        { manyDigits + "e-1300", 7.777777777777778e-101 },
        { "0." + std::string (400, '0') + "1", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 40));
        EXPECT_PRED2 (sameDouble, stateformat::leadingDouble (juce::String (c.text)), c.expected);
    }

    // leadingInteger returns a 64-bit value, so -2147483648 comes back exactly. A sign must be
    // followed directly by a digit, so "- 4" and "--4" give 0. Huge inputs grow past 32 bits
    // instead of wrapping, which is how tonic="4294967300" clamps to 11.
    EXPECT_EQ (stateformat::leadingInteger ("-2147483648"), -2147483648LL);
    EXPECT_EQ (stateformat::leadingInteger ("  +42x"), 42);
    EXPECT_EQ (stateformat::leadingInteger ("- 4"), 0);
    EXPECT_EQ (stateformat::leadingInteger ("--4"), 0);
    EXPECT_GT (stateformat::leadingInteger ("99999999999999999999999999999"), 4294967296LL);
    EXPECT_LT (stateformat::leadingInteger ("-99999999999999999999999999999"), -4294967296LL);
}

} // namespace
} // namespace plix
