// Loads the built Plix.vst3 the way a VST3 host does (through the framework's own VST3 hosting,
// not through the product's code) and checks what a host sees: identity, buses, audio and state.
//
//   plix_vst3_host_test --plugin /path/to/Plix.vst3 [gtest options]

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace
{
// Filled by main from --plugin, which must be an absolute path; the scan in SetUpTestSuite reads
// it.
juce::String bundlePath;

constexpr double hostSampleRate = 44100.0;
// The same rate and block size are used to create the instance and to prepare it for playback.
constexpr int hostBlockSize = 512;
constexpr int blocksToProcess = 8;
// A fixed seed makes the noise, and so any failure, repeat from run to run.
constexpr uint32_t noiseSeed = 20261216u;

// The framework's binary XML wrapper: a magic word, the text's length, the text, a zero byte.
constexpr uint32_t binaryXmlMagic = 0x21324356u;
// Two 32-bit words, the magic and the text length, come before the text.
constexpr size_t binaryXmlHeaderBytes = 8;
// The test expects the shell's private block to end with this text.
constexpr const char* privateDataTag = "JUCEPrivateData";

// The two parts of one component state, in the order they are stored.
struct ComponentState
{
    juce::MemoryBlock productBlob; // what the processor's own getStateInformation wrote
    juce::MemoryBlock privateBlock; // the shell's block that follows it
};

class PlixVst3 : public ::testing::Test
{
protected:
    // Scans the bundle once for all tests. If the scan finds nothing, types stays empty and every
    // createInstance returns null.
    static void SetUpTestSuite()
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        types = std::make_unique<juce::OwnedArray<juce::PluginDescription>>();
        format->findAllTypesForFile (*types, bundlePath);
    }

    static void TearDownTestSuite()
    {
        // These run inside RUN_ALL_TESTS, so both are released while main's framework initialiser
        // still exists.
        types.reset();
        format.reset();
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        // Exactly one description is required; with none or several, tests fail on their null
        // check instead of guessing which one to use.
        if (types->size() != 1)
            return nullptr;

        juce::String error;
        auto instance = format->createInstanceFromDescription (*types->getFirst(), hostSampleRate, hostBlockSize, error);
        // EXPECT rather than ASSERT, because ASSERT cannot return a value from this function; the
        // caller still checks for null.
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    // The host-side state is the framework's XML holding the component's state in base64.
    static juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);

        juce::MemoryBlock component;
        // If the state does not parse, or has no IComponent child, the returned block stays empty
        // and split rejects it.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        return component;
    }

    // Inverse of componentStateOf: it wraps the component bytes in base64 under an IComponent
    // child and converts that XML to the binary form the host passes to setStateInformation.
    static void setComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (xml, hostState);
        instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    // Splits a component state into the product's binary XML blob and the shell's block after it.
    static bool split (const juce::MemoryBlock& component, ComponentState& parts)
    {
        const auto* bytes = static_cast<const uint8_t*> (component.getData());
        const size_t size = component.getSize();

        if (size < binaryXmlHeaderBytes)
            return false;

        uint32_t magic = 0, textBytes = 0;
        // memcpy reads each word without assuming the data is aligned.
        std::memcpy (&magic, bytes, sizeof (magic));
        std::memcpy (&textBytes, bytes + sizeof (magic), sizeof (textBytes));
        // The header words are stored little-endian, so they are swapped only on a big-endian
        // host.
        magic = juce::ByteOrder::swapIfBigEndian (magic);
        textBytes = juce::ByteOrder::swapIfBigEndian (textBytes);

        // The length counts the text only; a zero byte follows it.
        const size_t productBytes = binaryXmlHeaderBytes + textBytes + 1;

        // The length is checked against size before bytes[productBytes - 1] is read. For example,
        // textBytes = 100 gives productBytes = 109, so byte 108 must be zero and the private block
        // starts at byte 109.
        if (magic != binaryXmlMagic || textBytes == 0 || productBytes > size || bytes[productBytes - 1] != 0)
            return false;

        parts.productBlob = juce::MemoryBlock (bytes, productBytes);
        // May be empty when the product blob fills the whole component; the state test requires
        // more than that.
        parts.privateBlock = juce::MemoryBlock (bytes + productBytes, size - productBytes);
        return true;
    }

    static std::unique_ptr<juce::XmlElement> productXml (const ComponentState& parts)
    {
        // Returns null when the blob is not valid binary XML, and callers check for that.
        return juce::AudioProcessor::getXmlFromBinary (parts.productBlob.getData(), (int) parts.productBlob.getSize());
    }

    // Shared by every test in the suite; they are created and destroyed by the suite hooks.
    static std::unique_ptr<juce::VST3PluginFormat> format;
    static std::unique_ptr<juce::OwnedArray<juce::PluginDescription>> types;
};

std::unique_ptr<juce::VST3PluginFormat> PlixVst3::format;
std::unique_ptr<juce::OwnedArray<juce::PluginDescription>> PlixVst3::types;

TEST_F (PlixVst3, ScanFindsOneEffectWithTheProductsIdentity)
{
    ASSERT_EQ (types->size(), 1);
    const auto& d = *types->getFirst();

    EXPECT_EQ (d.name, "Plix");
    EXPECT_EQ (d.manufacturerName, "Nubex");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    // Checked with contains, because the scanned category string can include more than the "Fx"
    // subcategory.
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (PlixVst3, InstanceHasStereoBusesAndNoMidi)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Plix");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    // The shell adds its own bypass; the processor has no parameter of its own.
    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 1);
    // Asks for the name with room for up to 64 characters.
    EXPECT_EQ (parameters[0]->getName (64), "Bypass");
}

TEST_F (PlixVst3, InstancePassesAudioBitForBit)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    // Must be called before processBlock.
    instance->prepareToPlay (hostSampleRate, hostBlockSize);

    std::mt19937 random (noiseSeed);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocksToProcess; ++block)
    {
        // New noise for each block; the buffer is a copy because processBlock works in place and
        // the input must stay unchanged for the comparison.
        juce::AudioBuffer<float> input (2, hostBlockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hostBlockSize; ++i)
                input.setSample (c, i, sample (random));

        juce::AudioBuffer<float> buffer (input);
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), sizeof (float) * hostBlockSize), 0)
                << "block " << block << " channel " << c;
    }

    // Pairs with prepareToPlay above.
    instance->releaseResources();
}

TEST_F (PlixVst3, StateIsTheProductsBlobFollowedByThePrivateBlock)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const auto component = componentStateOf (*instance);
    ComponentState parts;
    ASSERT_TRUE (split (component, parts)) << "component state of " << component.getSize() << " bytes";

    auto xml = productXml (parts);
    ASSERT_NE (xml, nullptr);
    // The processor's own state XML uses this root tag.
    EXPECT_EQ (xml->getTagName(), "PLIX");

    const size_t tagBytes = std::strlen (privateDataTag);
    // Must be longer than the tag, so that end - tagBytes below stays inside the block.
    ASSERT_GT (parts.privateBlock.getSize(), tagBytes);
    const auto* end = static_cast<const char*> (parts.privateBlock.getData()) + parts.privateBlock.getSize();
    // strlen leaves out the terminator, so the block must end with exactly the tag's characters.
    EXPECT_EQ (std::memcmp (end - tagBytes, privateDataTag, tagBytes), 0);
}

TEST_F (PlixVst3, RestoredStateComesBackUnchanged)
{
    auto first = createInstance();
    ASSERT_NE (first, nullptr);

    ComponentState fresh;
    // The fresh state is split only to borrow its private block for the hand-built state below.
    ASSERT_TRUE (split (componentStateOf (*first), fresh));

    // A stored result, so that the round trip has something to lose.
    juce::XmlElement stored ("PLIX");
    stored.setAttribute ("version", 1);
    stored.setAttribute ("valid", 1);
    // Includes a non-ASCII character and quote, ampersand and angle-bracket characters, which must
    // survive XML escaping and UTF-8 encoding.
    stored.setAttribute ("file", juce::String::fromUTF8 ("Caf\xc3\xa9 \"loop\" & <1>.wav"));
    stored.setAttribute ("tonic", 9);
    stored.setAttribute ("minor", 1);
    // 442.5, 7.25 and 123.5 are exact in binary, so the exact double comparison below holds after
    // the round trip through text.
    stored.setAttribute ("referenceHz", 442.5);
    stored.setAttribute ("tuningCents", 7.25);
    stored.setAttribute ("tempoValid", 1);
    stored.setAttribute ("bpm", 123.5);
    stored.setAttribute ("bpmFromLoop", 1);
    stored.setAttribute ("showRelative", 1);
    stored.setAttribute ("tempoOctave", -1);

    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (stored, component);
    // The product blob followed by a real private block is the layout split expects.
    component.append (fresh.privateBlock.getData(), fresh.privateBlock.getSize());

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    setComponentState (*second, component);

    ComponentState restored;
    ASSERT_TRUE (split (componentStateOf (*second), restored));
    auto xml = productXml (restored);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getTagName(), "PLIX");

    EXPECT_EQ (xml->getStringAttribute ("file"), stored.getStringAttribute ("file"));
    // The default -99 makes a missing attribute differ from every stored value.
    for (const char* name : { "valid", "tonic", "minor", "tempoValid", "bpmFromLoop", "showRelative", "tempoOctave" })
        EXPECT_EQ (xml->getIntAttribute (name, -99), stored.getIntAttribute (name)) << name;
    for (const char* name : { "referenceHz", "tuningCents", "bpm" })
        EXPECT_EQ (xml->getDoubleAttribute (name, -99.0), stored.getDoubleAttribute (name)) << name;

    // What one instance saves, another restores to the same bytes.
    auto third = createInstance();
    ASSERT_NE (third, nullptr);
    // Feeds the second instance's saved state into a third; matching bytes show that saving and
    // restoring are stable.
    setComponentState (*third, componentStateOf (*second));

    ComponentState again;
    ASSERT_TRUE (split (componentStateOf (*third), again));
    EXPECT_EQ (again.productBlob, restored.productBlob);
    EXPECT_EQ (again.privateBlock, restored.privateBlock);
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--plugin") == 0)
            bundlePath = juce::String::fromUTF8 (argv[i + 1]);

    if (bundlePath.isEmpty() || ! juce::File::isAbsolutePath (bundlePath))
    {
        std::fprintf (stderr, "usage: %s --plugin /absolute/path/to/Plix.vst3\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
