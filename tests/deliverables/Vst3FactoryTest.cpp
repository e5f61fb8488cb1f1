// Opens the built VST3 module with dlopen and reads its factory through the VST3 interfaces alone,
// as a host's scanner does before it creates anything.
//
//   plix_vst3_factory_test --module /path/to/Plix.vst3/Contents/x86_64-linux/Plix.so [gtest options]

#include "Vst3Identity.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Steinberg;

namespace
{
// Set once by main from the --module argument, before any test runs; SetUpTestSuite passes it to
// dlopen.
const char* modulePath = nullptr;

using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = IPluginFactory* (PLUGIN_API*) ();

using namespace plix::vst3identity;

// Compared with the whole flags word, so the factory may report the Unicode flag and no other bit.
constexpr int32 unicodeFactoryFlag = PFactoryInfo::kUnicode;

// Each identifier word is stored most significant byte first on this platform.
std::array<uint8_t, 16> expectedClassId (const uint32_t* words)
{
    // Bytes 0 to 7 come from the two words, high byte first; for example 0x01234567 becomes 01 23
    // 45 67.
    std::array<uint8_t, 16> id {};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b)
            id[(size_t) (w * 4 + b)] = (uint8_t) (words[w] >> (24 - 8 * b));

    // Copies exactly four characters of each code with no terminator, filling bytes 8 to 15.
    std::memcpy (id.data() + 8, manufacturerCode, 4);
    std::memcpy (id.data() + 12, pluginCode, 4);
    return id;
}

// Copies the raw 16-byte identifier into a std::array so that gtest compares contents by value
// rather than comparing two array pointers.
std::array<uint8_t, 16> classIdOf (const TUID cid)
{
    std::array<uint8_t, 16> id {};
    std::memcpy (id.data(), cid, id.size());
    return id;
}

// Reads up to the terminating zero, so a test can compare the SDK's char16 fields with a u""
// literal.
std::u16string wide (const char16* text)
{
    return std::u16string (reinterpret_cast<const char16_t*> (text));
}

class PlixVst3Module : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so ModuleEntry is called only once, as a host does before it
    // asks for the factory.
    static void SetUpTestSuite()
    {
        // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here rather than
        // in the middle of a test.
        handle = dlopen (modulePath, RTLD_NOW | RTLD_LOCAL);
        // On failure every pointer stays null and entered stays false; SetUp then fails each test
        // and reports dlerror.
        if (handle == nullptr)
            return;

        entry = reinterpret_cast<ModuleEntryFunction> (dlsym (handle, "ModuleEntry"));
        exit = reinterpret_cast<ModuleExitFunction> (dlsym (handle, "ModuleExit"));
        getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (handle, "GetPluginFactory"));
        // The module's entry function gets the library handle. If it is missing or returns false,
        // every test is failed in SetUp.
        entered = entry != nullptr && entry (handle);
    }

    static void TearDownTestSuite()
    {
        // ModuleExit pairs with the one successful ModuleEntry and must run before dlclose unmaps
        // its code.
        if (entered && exit != nullptr)
            exit();

        if (handle != nullptr)
            dlclose (handle);
    }

    // A failing ASSERT here skips the test body, so no test calls through a null getFactory.
    void SetUp() override
    {
        ASSERT_NE (handle, nullptr) << dlerror();
        ASSERT_NE (getFactory, nullptr);
        ASSERT_TRUE (entered);
    }

    static void* handle;
    static ModuleEntryFunction entry;
    static ModuleExitFunction exit;
    static GetFactoryFunction getFactory;
    static bool entered;
};

void* PlixVst3Module::handle = nullptr;
ModuleEntryFunction PlixVst3Module::entry = nullptr;
ModuleExitFunction PlixVst3Module::exit = nullptr;
GetFactoryFunction PlixVst3Module::getFactory = nullptr;
bool PlixVst3Module::entered = false;

TEST_F (PlixVst3Module, FactoryNamesTheVendorOnly)
{
    // Each getFactory call in these tests is matched by exactly one release before the test
    // returns.
    IPluginFactory* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo info;
    // ASSERT rather than EXPECT, because the string checks below would read an unfilled struct.
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Nubex");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, unicodeFactoryFlag);

    factory->release();
}

TEST_F (PlixVst3Module, TwoClassesWithTheProductsIdentity)
{
    IPluginFactory* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    // Fatal, because the loop below indexes expectedClasses with the factory's indices.
    ASSERT_EQ (factory->countClasses(), expectedClassCount);

    IPluginFactory2* factory2 = nullptr;
    // Each successful queryInterface adds a reference, which the releases at the end of the test
    // give back.
    ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), kResultOk);
    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&factory3)), kResultOk);

    // Index i must match position i in expectedClasses: index 0 is the audio module and index 1 is
    // the controller.
    for (int32 i = 0; i < expectedClassCount; ++i)
    {
        SCOPED_TRACE (expectedClasses[(size_t) i].category);
        const auto expectedId = expectedClassId (expectedClasses[(size_t) i].words);

        PClassInfo basic;
        ASSERT_EQ (factory->getClassInfo (i, &basic), kResultOk);
        EXPECT_STREQ (basic.category, expectedClasses[(size_t) i].category);
        EXPECT_STREQ (basic.name, "Plix");
        EXPECT_EQ (basic.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (classIdOf (basic.cid), expectedId);

        PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_EQ (classIdOf (info.cid), expectedId);
        EXPECT_STREQ (info.category, expectedClasses[(size_t) i].category);
        EXPECT_STREQ (info.name, "Plix");
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_STREQ (info.subCategories, "Fx");
        EXPECT_STREQ (info.vendor, "Nubex");
        EXPECT_STREQ (info.version, "1.0.1");
        // The VST3 SDK that this framework version bundles.
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.2");

        // In the Unicode view, name, vendor and version fields are char16, so they go through
        // wide. Category and subcategories stay 8-bit and use STREQ.
        PClassInfoW unicode;
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &unicode), kResultOk);
        EXPECT_EQ (classIdOf (unicode.cid), expectedId);
        EXPECT_STREQ (unicode.category, expectedClasses[(size_t) i].category);
        EXPECT_EQ (wide (unicode.name), u"Plix");
        EXPECT_STREQ (unicode.subCategories, "Fx");
        EXPECT_EQ (wide (unicode.vendor), u"Nubex");
        EXPECT_EQ (wide (unicode.version), u"1.0.1");
        EXPECT_EQ (wide (unicode.sdkVersion), u"VST 3.7.2");
    }

    // The first index past the end must be refused.
    PClassInfo beyond;
    EXPECT_NE (factory->getClassInfo (expectedClassCount, &beyond), kResultOk);

    factory3->release();
    factory2->release();
    factory->release();
}

// The factory is fetched twice, and the two results are compared index by index. The test does not
// require both calls to return the same pointer.
TEST_F (PlixVst3Module, EveryFactoryCallReportsTheSameClasses)
{
    IPluginFactory* first = getFactory();
    IPluginFactory* second = getFactory();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (second->countClasses(), first->countClasses());

    for (int32 i = 0; i < first->countClasses(); ++i)
    {
        PClassInfo a, b;
        ASSERT_EQ (first->getClassInfo (i, &a), kResultOk);
        ASSERT_EQ (second->getClassInfo (i, &b), kResultOk);
        EXPECT_EQ (classIdOf (a.cid), classIdOf (b.cid));
        EXPECT_STREQ (a.category, b.category);
    }

    second->release();
    first->release();
}

TEST_F (PlixVst3Module, UnknownClassCreatesNothing)
{
    IPluginFactory* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    // Same manufacturer and plug-in codes as the real classes, so only the first eight bytes
    // differ from a real identifier.
    const uint32_t otherWords[2] = { 0x01234567u, 0x89ABCDEFu };
    const auto otherId = expectedClassId (otherWords);
    TUID cid;
    std::memcpy (cid, otherId.data(), sizeof (cid));

    void* object = nullptr;
    // Creation must fail and leave the output pointer null.
    EXPECT_NE (factory->createInstance (cid, FUnknown::iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);

    factory->release();
}
} // namespace

// InitGoogleTest removes gtest's own flags from argv first, so the loop below sees only this
// program's arguments.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The condition i + 1 < argc guarantees a value follows the flag; if the flag is given more
    // than once, the last one wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--module") == 0)
            modulePath = argv[i + 1];

    // Exits with status 2 before running any test, so a missing module cannot pass as an empty
    // run.
    if (modulePath == nullptr)
    {
        std::fprintf (stderr, "usage: %s --module /path/to/Plix.so\n", argv[0]);
        return 2;
    }

    return RUN_ALL_TESTS();
}
