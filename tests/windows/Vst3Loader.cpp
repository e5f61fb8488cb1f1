// A minimal VST3 host for the Windows build, run under Wine: loads the module as a host does, reads
// its factory, creates the audio component and the edit controller, checks the buses and that
// audio passes through unchanged. Prints one "ok:" or "FAIL:" line per check.
//
//   plix_vst3_loader.exe Z:\path\to\Plix.vst3\Contents\x86_64-win\Plix.vst3
//
// Exit status: 0 when every check passed, 1 when one failed, 2 on bad usage.

#include "tests/deliverables/Vst3Identity.h"

#define INIT_CLASS_IID
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#undef INIT_CLASS_IID

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
using namespace plix::vst3identity;

// Channel count of each main bus, used both for the bus checks and for sizing the test buffers.
constexpr int32 stereo = 2;
constexpr int32 blockSize = 512;
constexpr double sampleRate = 44100.0;
// Four blocks of 512 frames, so the test signal runs across block boundaries, 2048 frames per
// channel in all.
constexpr int blocksToProcess = 4;
// The VST3 SDK that this framework version bundles.
constexpr const char* sdkVersion = "VST 3.7.2";

// Count of failed checks; main turns any nonzero count into exit status 1.
int failures = 0;

void check (bool passed, const std::string& what)
{
    // Flushing after every line keeps the lines written so far even if a later call into the
    // module ends the process.
    std::printf ("%s: %s\n", passed ? "ok" : "FAIL", what.c_str());
    std::fflush (stdout);
    failures += passed ? 0 : 1;
}

std::string quoted (const std::string& text) { return "\"" + text + "\""; }

// Stops at the first zero code unit. ASCII units are kept and every other unit becomes '?', so a
// non-ASCII name can never equal an ASCII literal it is compared with.
std::string narrow (const char16* text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += (*text < 128) ? static_cast<char> (*text) : '?';
    return result;
}

// Wraps TUID, which is an array, so that an identifier can be returned by value.
struct ClassId
{
    TUID id;
};

// Built with the SDK's own macro, which lays the four words out in the platform's byte order
// (COM's GUID order on Windows).
ClassId classIdFor (const uint32_t* words)
{
    // Packs four characters with the first in the highest byte; for example, "Abcd" gives
    // 0x41626364. The code string must hold at least four characters.
    const auto codeWord = [] (const char* code)
    {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word = (word << 8) | static_cast<uint8_t> (code[i]);
        return word;
    };
    const uint32_t manufacturer = codeWord (manufacturerCode);
    const uint32_t plugin = codeWord (pluginCode);
    return ClassId { INLINE_UID (words[0], words[1], manufacturer, plugin) };
}

// Byte-for-byte comparison of the whole identifier.
bool sameId (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

// Checks the factory's own info first. It then checks each expected class through IPluginFactory2,
// and through IPluginFactory3 for the Unicode strings, against its row of the identity table.
void checkFactory (IPluginFactory* factory)
{
    PFactoryInfo info;
    check (factory->getFactoryInfo (&info) == kResultOk, "factory info");
    check (std::strcmp (info.vendor, "Nubex") == 0, "factory vendor " + quoted (info.vendor));
    // The URL and e-mail fields must both be empty strings.
    check (std::strcmp (info.url, "") == 0, "factory URL " + quoted (info.url));
    check (std::strcmp (info.email, "") == 0, "factory e-mail " + quoted (info.email));
    // Exactly the Unicode flag must be set, with no other bit.
    check (info.flags == PFactoryInfo::kUnicode, "factory flags " + std::to_string (info.flags));

    check (factory->countClasses() == expectedClassCount, "class count " + std::to_string (factory->countClasses()));

    // Queried once and held for the whole loop, then released after it, and only if it was
    // obtained.
    IPluginFactory3* factory3 = nullptr;
    check (factory->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&factory3)) == kResultOk
               && factory3 != nullptr,
           "factory offers IPluginFactory3");

    // Iterates the expected count rather than countClasses(). A count mismatch has already failed
    // above, and each index here is checked against its own table row.
    for (int32 i = 0; i < expectedClassCount; ++i)
    {
        const auto& expected = expectedClasses[(size_t) i];
        const auto id = classIdFor (expected.words);
        const std::string which = "class " + std::to_string (i + 1) + " ";

        PClassInfo2 info2;
        IPluginFactory2* factory2 = nullptr;
        // A failed query or class-info call records one failure for that class and skips its
        // remaining checks.
        if (factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)) != kResultOk
            || factory2 == nullptr || factory2->getClassInfo2 (i, &info2) != kResultOk)
        {
            check (false, which + "info");
            continue;
        }
        // info2 is already filled in, so the interface is released before the fields are compared.
        factory2->release();

        check (sameId (info2.cid, id.id), which + "identifier");
        check (std::strcmp (info2.category, expected.category) == 0, which + "category " + quoted (info2.category));
        check (std::strcmp (info2.name, "Plix") == 0, which + "name " + quoted (info2.name));
        check (info2.cardinality == PClassInfo::kManyInstances, which + "cardinality");
        check (info2.classFlags == 0, which + "flags " + std::to_string (info2.classFlags));
        check (std::strcmp (info2.subCategories, "Fx") == 0, which + "sub-categories " + quoted (info2.subCategories));
        check (std::strcmp (info2.vendor, "Nubex") == 0, which + "vendor " + quoted (info2.vendor));
        check (std::strcmp (info2.version, "1.0.1") == 0, which + "version " + quoted (info2.version));
        check (std::strcmp (info2.sdkVersion, sdkVersion) == 0, which + "SDK version " + quoted (info2.sdkVersion));

        // The Unicode fields are compared through narrow, so only their ASCII form counts.
        PClassInfoW wide;
        if (factory3 != nullptr && factory3->getClassInfoUnicode (i, &wide) == kResultOk)
        {
            check (sameId (wide.cid, id.id), which + "wide identifier");
            check (narrow (wide.name) == "Plix", which + "wide name " + quoted (narrow (wide.name)));
            check (narrow (wide.vendor) == "Nubex", which + "wide vendor " + quoted (narrow (wide.vendor)));
            check (narrow (wide.version) == "1.0.1", which + "wide version " + quoted (narrow (wide.version)));
        }
        else
        {
            check (false, which + "wide info");
        }
    }

    if (factory3 != nullptr)
        factory3->release();
}

// Beyond the count, only bus 0 is examined.
void checkBus (Vst::IComponent* component, Vst::MediaType type, Vst::BusDirection direction,
               int32 expectedCount, const char* expectedName, const std::string& what)
{
    const int32 count = component->getBusCount (type, direction);
    check (count == expectedCount, what + " bus count " + std::to_string (count));

    // With no bus, or with no expected name as for the event buses, only the count is checked.
    if (count < 1 || expectedName == nullptr)
        return;

    Vst::BusInfo info {};
    check (component->getBusInfo (type, direction, 0, info) == kResultOk, what + " bus info");
    check (narrow (info.name) == expectedName, what + " bus name " + quoted (narrow (info.name)));
    check (info.channelCount == stereo, what + " bus channels " + std::to_string (info.channelCount));
    check (info.busType == Vst::kMain, what + " bus is the main bus");
}

// A signal that no rounding or gain could leave unchanged by accident: every sample a distinct
// value, the two channels different.
float testSample (int channel, int64_t index)
{
    // Unsigned arithmetic wraps modulo 2^32, so every index and channel yields some 32-bit
    // pattern. Channel 1 adds its own offset, which keeps the two channels apart.
    const auto mixed = static_cast<uint32_t> (index * 2654435761u + static_cast<uint32_t> (channel) * 40503u);
    // Takes the top 24 bits, which a float holds exactly, and centres them. For example, a mixed
    // value of 0 gives -8388608 / 8388608 = -1.0, and 0xFFFFFFFF gives 8388607 / 8388608. The
    // range is therefore -1 up to just below 1.
    return static_cast<float> (static_cast<int32_t> (mixed >> 8) - (1 << 23)) / static_cast<float> (1 << 23);
}

// Follows a host's sequence: set up processing, turn on the buses, activate, start processing, run
// the blocks, then undo these steps in reverse.
void checkPassThrough (Vst::IComponent* component)
{
    Vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != kResultOk
        || processor == nullptr)
    {
        check (false, "component offers IAudioProcessor");
        return;
    }

    // Only 32-bit processing is exercised here.
    check (processor->canProcessSampleSize (Vst::kSample32) == kResultTrue, "32-bit samples supported");

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    check (processor->setupProcessing (setup) == kResultOk, "processing set up at 44100 Hz");
    // As a host does before it starts: both main buses on.
    check (component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultTrue
               && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultTrue,
           "main buses activated");
    check (component->setActive (true) == kResultOk, "component activated");
    // Its result is not checked.
    processor->setProcessing (true);

    std::vector<std::vector<float>> input (stereo, std::vector<float> (blockSize));
    std::vector<std::vector<float>> output (stereo, std::vector<float> (blockSize));
    // These pointers stay valid because the vectors are never resized after this point.
    std::array<Vst::Sample32*, stereo> inputPointers { input[0].data(), input[1].data() };
    std::array<Vst::Sample32*, stereo> outputPointers { output[0].data(), output[1].data() };

    bool processed = true;
    bool unchanged = true;

    for (int block = 0; block < blocksToProcess; ++block)
    {
        for (int c = 0; c < stereo; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                // The sample index continues across blocks; for example, block 1, sample 0 uses
                // index 512.
                input[(size_t) c][(size_t) i] = testSample (c, (int64_t) block * blockSize + i);
                output[(size_t) c][(size_t) i] = 1.0e9f; // anything left over would show
            }

        Vst::AudioBusBuffers inBus {};
        inBus.numChannels = stereo;
        inBus.channelBuffers32 = inputPointers.data();
        Vst::AudioBusBuffers outBus {};
        outBus.numChannels = stereo;
        outBus.channelBuffers32 = outputPointers.data();

        // Zero-initialised, so there are no parameter changes, events or process context; the call
        // carries only the audio buses.
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;

        // Once a block fails, && short-circuits and later blocks are not passed to process, so
        // their outputs keep the filler value.
        processed = processed && processor->process (data) == kResultOk;

        // memcmp compares bit patterns, so -0.0 against 0.0 or a different NaN counts as a change.
        // Both loops stop at the first mismatch, so only one sample is printed.
        for (int c = 0; c < stereo && unchanged; ++c)
            for (int i = 0; i < blockSize && unchanged; ++i)
                if (std::memcmp (&input[(size_t) c][(size_t) i], &output[(size_t) c][(size_t) i], sizeof (float)) != 0)
                {
                    unchanged = false;
                    std::printf ("  block %d channel %d sample %d: in %.9g, out %.9g\n", block, c, i,
                                 (double) input[(size_t) c][(size_t) i], (double) output[(size_t) c][(size_t) i]);
                }
    }

    check (processed, "process returned ok for " + std::to_string (blocksToProcess) + " blocks");
    check (unchanged, "audio passed through bit for bit");

    processor->setProcessing (false);
    check (component->setActive (false) == kResultOk, "component deactivated");
    // Releases the reference obtained by queryInterface above.
    processor->release();
}

void checkParameters (Vst::IEditController* controller)
{
    // The processor has no parameter; the framework's shell adds its bypass parameter.
    const int32 count = controller->getParameterCount();
    // Exactly one parameter is accepted.
    check (count == 1, "parameter count " + std::to_string (count));

    Vst::ParameterInfo info {};
    // Title and flags are read only when exactly one parameter exists.
    if (count == 1 && controller->getParameterInfo (0, info) == kResultOk)
    {
        check (narrow (info.title) == "Bypass", "parameter title " + quoted (narrow (info.title)));
        check ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, "parameter is the bypass");
    }
}

// Both ends of the host's connection between the audio component and its edit controller.
struct Connection
{
    // Both pointers come from queryInterface, and close releases each one that is non-null.
    Vst::IConnectionPoint* component = nullptr;
    Vst::IConnectionPoint* controller = nullptr;

    // Fails if either side lacks IConnectionPoint. The component must accept the controller before
    // the controller is asked to connect back.
    bool open (Vst::IComponent* c, Vst::IEditController* e)
    {
        if (c->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&component)) != kResultOk
            || e->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || component == nullptr || controller == nullptr)
            return false;

        // Each side must report kResultTrue; if the component side fails, the controller side is
        // never connected.
        return component->connect (controller) == kResultTrue && controller->connect (component) == kResultTrue;
    }

    void close()
    {
        // Disconnects only when both ends were obtained. A half-open connection is released
        // without being disconnected.
        if (component != nullptr && controller != nullptr)
        {
            component->disconnect (controller);
            controller->disconnect (component);
        }
        if (component != nullptr)
            component->release();
        if (controller != nullptr)
            controller->release();
        // Nulled so that a second close does nothing.
        component = controller = nullptr;
    }
};

// Creates both classes and runs every per-instance check, in this order: initialise, connect,
// inspect, disconnect, terminate, release.
void checkInstances (IPluginFactory* factory)
{
    const auto componentId = classIdFor (componentWords);
    const auto controllerId = classIdFor (controllerWords);

    Vst::IComponent* component = nullptr;
    check (factory->createInstance (componentId.id, Vst::IComponent::iid, reinterpret_cast<void**> (&component)) == kResultOk
               && component != nullptr,
           "audio component created");
    Vst::IEditController* controller = nullptr;
    check (factory->createInstance (controllerId.id, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) == kResultOk
               && controller != nullptr,
           "edit controller created");
    // If either creation failed, nothing further is checked.
    if (component == nullptr || controller == nullptr)
        return;

    // Both are initialised with no host context.
    check (component->initialize (nullptr) == kResultOk, "audio component initialised");
    check (controller->initialize (nullptr) == kResultOk, "edit controller initialised");

    TUID namedController {};
    // The component must name the same controller identifier that this test built from the table.
    check (component->getControllerClassId (namedController) == kResultOk && sameId (namedController, controllerId.id),
           "component names the edit controller's class");

    Connection connection;
    // The connection is opened before the bus, parameter and audio checks run and is closed after
    // all of them.
    check (connection.open (component, controller), "component and controller connected");

    checkBus (component, Vst::kAudio, Vst::kInput, 1, "Input", "audio input");
    checkBus (component, Vst::kAudio, Vst::kOutput, 1, "Output", "audio output");
    checkBus (component, Vst::kEvent, Vst::kInput, 0, nullptr, "event input");
    checkBus (component, Vst::kEvent, Vst::kOutput, 0, nullptr, "event output");
    checkParameters (controller);
    checkPassThrough (component);

    // Disconnection comes before terminate, and each object's release comes after its terminate.
    connection.close();
    check (controller->terminate() == kResultOk, "edit controller terminated");
    check (component->terminate() == kResultOk, "audio component terminated");
    controller->release();
    component->release();
}

void checkUnknownClass (IPluginFactory* factory)
{
    // Only the first two words differ from a real class; the manufacturer and plugin codes are the
    // same as in the real identifiers.
    const uint32_t otherWords[2] = { 0x01234567u, 0x89ABCDEFu };
    const auto id = classIdFor (otherWords);
    void* object = nullptr;
    // Creation must fail and must also leave the out pointer null.
    check (factory->createInstance (id.id, FUnknown::iid, &object) != kResultOk && object == nullptr,
           "an unknown class creates nothing");
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the module path, is accepted; anything else exits with status 2.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s MODULE.vst3\n", argc > 0 ? argv[0] : "plix_vst3_loader");
        return 2;
    }

    // The path is passed as given, as a narrow string.
    HMODULE module = LoadLibraryA (argv[1]);
    check (module != nullptr, std::string ("module loaded: ") + argv[1]);
    if (module == nullptr)
        return 1;

    using EntryFunction = bool (PLUGIN_API*) ();
    using GetFactoryFunction = IPluginFactory* (PLUGIN_API*) ();
    // Each missing export yields null, and then the program stops with status 1 before calling
    // anything in the module.
    const auto initDll = reinterpret_cast<EntryFunction> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    const auto exitDll = reinterpret_cast<EntryFunction> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    const auto getFactory =
        reinterpret_cast<GetFactoryFunction> (reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));

    check (initDll != nullptr && exitDll != nullptr && getFactory != nullptr,
           "InitDll, ExitDll and GetPluginFactory found");
    if (initDll == nullptr || exitDll == nullptr || getFactory == nullptr)
        return 1;

    // InitDll runs before GetPluginFactory. A false result is recorded as a failure, but the
    // checks continue.
    check (initDll(), "InitDll returned true");

    IPluginFactory* factory = getFactory();
    check (factory != nullptr, "GetPluginFactory returned a factory");

    if (factory != nullptr)
    {
        checkFactory (factory);
        checkInstances (factory);
        checkUnknownClass (factory);
        // The factory is released before ExitDll, and the module is unloaded last.
        factory->release();
    }

    check (exitDll(), "ExitDll returned true");
    FreeLibrary (module);

    std::printf ("VST3 loader: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
