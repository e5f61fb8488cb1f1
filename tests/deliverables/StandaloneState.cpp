// Seeds and checks the processor state that the standalone application keeps in its settings file.
//   plix_standalone_state seed  SETTINGS_FILE   writes a settings file holding a stored result
//   plix_standalone_state check SETTINGS_FILE   exit 0 when its filterState is exactly the blob that
//                                               the processor saves after restoring that result,
//                                               and no longer the seeded bytes
// The expected blob comes from the product's own processor, so the comparison is byte for byte.

#include "plugin/PlixAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstring>

namespace
{
constexpr int exitOk = 0;
constexpr int exitMismatch = 1;
constexpr int exitUsage = 2;

constexpr const char* stateKey = "filterState";

// A stored result with every option away from its default. The attribute that the processor does
// not know makes the seeded bytes differ from any blob the processor writes, so a settings file
// that still holds them was never rewritten.
juce::MemoryBlock storedResultBlob()
{
    juce::XmlElement xml ("PLIX");
    xml.setAttribute ("seededByTest", 1);
    xml.setAttribute ("version", 1);
    xml.setAttribute ("valid", 1);
    xml.setAttribute ("file", juce::String::fromUTF8 ("Caf\xc3\xa9 loop.wav"));
    xml.setAttribute ("tonic", 9);
    xml.setAttribute ("minor", 1);
    xml.setAttribute ("referenceHz", 442.5);
    xml.setAttribute ("tuningCents", 7.25);
    xml.setAttribute ("tempoValid", 1);
    xml.setAttribute ("bpm", 123.5);
    xml.setAttribute ("bpmFromLoop", 1);
    xml.setAttribute ("showRelative", 1);
    xml.setAttribute ("tempoOctave", -1);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

juce::MemoryBlock expectedState (const juce::MemoryBlock& stored)
{
    plix::PlixAudioProcessor processor;
    processor.setStateInformation (stored.getData(), (int) stored.getSize());

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saved;
}

juce::String describe (const juce::MemoryBlock& blob)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        return xml->toString (juce::XmlElement::TextFormat().singleLine());

    return juce::String ((int) blob.getSize()) + " bytes that are not a binary XML blob";
}

int seed (const juce::File& settings)
{
    juce::XmlElement properties ("PROPERTIES");
    auto* value = properties.createNewChildElement ("VALUE");
    value->setAttribute ("name", stateKey);
    value->setAttribute ("val", storedResultBlob().toBase64Encoding());

    settings.getParentDirectory().createDirectory();
    return properties.writeTo (settings) ? exitOk : exitMismatch;
}

int check (const juce::File& settings)
{
    const auto properties = juce::parseXML (settings);

    if (properties == nullptr || ! properties->hasTagName ("PROPERTIES"))
    {
        std::printf ("FAIL: %s is not a settings file\n", settings.getFullPathName().toRawUTF8());
        return exitMismatch;
    }

    juce::String encoded;
    for (auto* value : properties->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == stateKey)
            encoded = value->getStringAttribute ("val");

    juce::MemoryBlock saved;
    if (encoded.isEmpty() || ! saved.fromBase64Encoding (encoded))
    {
        std::printf ("FAIL: no readable %s in the settings\n", stateKey);
        return exitMismatch;
    }

    const auto seeded = storedResultBlob();
    const auto expected = expectedState (seeded);

    if (saved == seeded)
    {
        std::printf ("FAIL: %s still holds the seeded bytes: the application did not save its state\n", stateKey);
        return exitMismatch;
    }

    if (saved != expected)
    {
        std::printf ("FAIL: saved state differs\n  saved:    %s\n  expected: %s\n",
                     describe (saved).toRawUTF8(), describe (expected).toRawUTF8());
        return exitMismatch;
    }

    std::printf ("ok: %s is the processor's blob for the restored result (%d bytes)\n", stateKey, (int) saved.getSize());
    return exitOk;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3 || ! juce::File::isAbsolutePath (juce::String::fromUTF8 (argv[2])))
    {
        std::fprintf (stderr, "usage: %s seed|check /absolute/path/to/Plix.settings\n", argv[0]);
        return exitUsage;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File settings (juce::String::fromUTF8 (argv[2]));

    if (std::strcmp (argv[1], "seed") == 0)
        return seed (settings);

    if (std::strcmp (argv[1], "check") == 0)
        return check (settings);

    std::fprintf (stderr, "unknown mode %s\n", argv[1]);
    return exitUsage;
}
