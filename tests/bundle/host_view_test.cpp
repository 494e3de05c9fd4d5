// What a VST3 host sees of the built bundle: factory, classes, identifiers,
// buses, arrangements and processing capabilities.
#include "BundleFixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace vst3;
using lx4host::fixedString;
using lx4host::uidToHex;
using lx4host::utf16ToUtf8;

// The sixteen class id bytes in the form uidToHex prints them. They are compared as text, so the
// spacing and the capital letters count too. The controller's id differs from this one in the
// fifth, sixth and seventh bytes only.
constexpr const char* kClassIdBytes = "20 46 50 44 73 61 6C 63 49 34 78 4C 6C 69 75 51";
constexpr const char* kControllerIdBytes = "20 46 50 44 6C 72 74 63 49 34 78 4C 6C 69 75 51";

// A TUID parameter arrives as a plain pointer, so its size is lost and the length of 16 has to be
// written out. The copy into a Uid gives uidToHex the type it takes.
std::string hexOf(const TUID id)
{
    Uid uid{};
    std::memcpy(uid.bytes, id, 16);
    return uidToHex(uid);
}

class BundleFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = lx4test::loadBundle();
        factory3 = module->factory3();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below use
        // factory3 without checking it again.
        ASSERT_TRUE(factory3);
    }

    // Declared before factory3 on purpose: members are destroyed in reverse order, so the factory
    // reference is released while this fixture still holds the module.
    std::shared_ptr<lx4host::Module> module;
    lx4host::RefPtr<IPluginFactory3> factory3;
};

TEST_F(BundleFactory, FactoryInformation)
{
    PFactoryInfo info{};
    ASSERT_EQ(module->factory()->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Quilbex");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, 16);
    // The count is 1, yet index 1 also answers with the controller class, as BundleClassInfo
    // checks. A host that walks by the count meets the audio module alone.
    EXPECT_EQ(module->factory()->countClasses(), 1);
}

// One case of BundleClassInfo: the index to ask for, and the id and category that all three
// information calls must give for it.
struct ClassExpectation {
    int32 index;
    const char* id;
    const char* category;
};

// Also the suffix of the generated test name, which must be unique within the suite and hold
// letters, digits or underscores only. Every index but 0 gives "Controller", so a third case would
// need a name of its own here.
std::string className(const ClassExpectation& c)
{
    return c.index == 0 ? std::string("AudioModule") : std::string("Controller");
}

// Shown in test listings instead of the case's raw bytes.
void PrintTo(const ClassExpectation& c, std::ostream* out) { *out << className(c); }

class BundleClassInfo : public BundleFactory, public ::testing::WithParamInterface<ClassExpectation> {};

// Asks for the same class through each generation of the information call and holds every answer
// to the same literals, so a value changed in one form alone fails here.
TEST_P(BundleClassInfo, AllThreeFormsAgree)
{
    const ClassExpectation expected = GetParam();

    PClassInfo info{};
    ASSERT_EQ(module->factory()->getClassInfo(expected.index, &info), kResultOk);
    // hexOf returns a std::string, so EXPECT_EQ compares the contents. The character arrays below
    // need EXPECT_STREQ, since EXPECT_EQ would compare their addresses.
    EXPECT_EQ(hexOf(info.cid), expected.id);
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info.category, expected.category);
    EXPECT_STREQ(info.name, "Tarnik Tendra LX-4 Input");

    PClassInfo2 info2{};
    ASSERT_EQ(factory3->getClassInfo2(expected.index, &info2), kResultOk);
    EXPECT_EQ(hexOf(info2.cid), expected.id);
    EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info2.category, expected.category);
    EXPECT_STREQ(info2.name, "Tarnik Tendra LX-4 Input");
    EXPECT_EQ(info2.classFlags, 0u);
    EXPECT_STREQ(info2.subCategories, "Fx");
    EXPECT_STREQ(info2.vendor, "Quilbex");
    EXPECT_STREQ(info2.version, "0.1.0");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.7.4");

    // In the wide form category and subCategories are still narrow strings. The name, vendor,
    // version and SDK version are UTF-16 and are converted before they are compared.
    PClassInfoW infoW{};
    ASSERT_EQ(factory3->getClassInfoUnicode(expected.index, &infoW), kResultOk);
    EXPECT_EQ(hexOf(infoW.cid), expected.id);
    EXPECT_EQ(infoW.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(infoW.category, expected.category);
    EXPECT_EQ(utf16ToUtf8(infoW.name, 64), "Tarnik Tendra LX-4 Input");
    EXPECT_EQ(infoW.classFlags, 0u);
    EXPECT_STREQ(infoW.subCategories, "Fx");
    EXPECT_EQ(utf16ToUtf8(infoW.vendor, 64), "Quilbex");
    EXPECT_EQ(utf16ToUtf8(infoW.version, 64), "0.1.0");
    EXPECT_EQ(utf16ToUtf8(infoW.sdkVersion, 64), "VST 3.7.4");
}

// The last argument names the cases, giving for example
// Classes/BundleClassInfo.AllThreeFormsAgree/AudioModule instead of a number.
INSTANTIATE_TEST_SUITE_P(Classes, BundleClassInfo,
                         ::testing::Values(ClassExpectation{0, kClassIdBytes, "Audio Module Class"},
                                           ClassExpectation{1, kControllerIdBytes, "Component Controller Class"}),
                         [](const ::testing::TestParamInfo<ClassExpectation>& info) { return className(info.param); });

TEST_F(BundleFactory, ClassIndexOutOfRangeIsRefused)
{
    PClassInfo info{};
    PClassInfo2 info2{};
    PClassInfoW infoW{};
    // One below the range, the first index past the two classes, and one far beyond. Index 1 is
    // missing because it is valid, although countClasses gives 1.
    for (int32 index : {-1, 2, 100}) {
        EXPECT_EQ(module->factory()->getClassInfo(index, &info), kInvalidArgument) << index;
        EXPECT_EQ(factory3->getClassInfo2(index, &info2), kInvalidArgument) << index;
        EXPECT_EQ(factory3->getClassInfoUnicode(index, &infoW), kInvalidArgument) << index;
    }
}

TEST_F(BundleFactory, CreatesOnlyTheAudioModuleClassAsComponentOrUnknown)
{
    // The ids passed to createInstance are those the factory itself reports, as a host would do
    // it. The cases keep pointers into these two structures, which therefore have to outlive the
    // loop.
    PClassInfo info{};
    ASSERT_EQ(module->factory()->getClassInfo(0, &info), kResultOk);
    PClassInfo controllerInfo{};
    ASSERT_EQ(module->factory()->getClassInfo(1, &controllerInfo), kResultOk);

    struct Case {
        const char* cid;
        const Uid* iid;
        tresult expected;
    } cases[] = {
        {info.cid, &iid::IComponent, kResultOk},
        {info.cid, &iid::FUnknown, kResultOk},
        {info.cid, &iid::IAudioProcessor, kNoInterface},
        {controllerInfo.cid, &iid::IEditController, kNoInterface},
        {controllerInfo.cid, &iid::IComponent, kNoInterface},
    };
    for (const Case& c : cases) {
        // Starts as a non-null value that is never dereferenced, so the null check after a refusal
        // proves that createInstance cleared the pointer and did not merely leave it alone.
        void* obj = reinterpret_cast<void*>(0x1);
        const tresult result = module->factory()->createInstance(c.cid, uidChars(*c.iid), &obj);
        EXPECT_EQ(result, c.expected);
        if (result == kResultOk) {
            ASSERT_NE(obj, nullptr);
            // A successful createInstance hands its caller a reference, which is given back here.
            // The cast holds for both accepted interfaces, because IComponent derives from
            // FUnknown.
            static_cast<FUnknown*>(obj)->release();
        } else {
            EXPECT_EQ(obj, nullptr);
        }
    }
}

class BundleComponent : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = lx4test::loadBundle();
        host = lx4host::HostApplication::create();
        plugin.reset(new lx4host::PluginInstance(module, host.get()));
    }

    // The order matters at destruction: the plug-in instance goes first, then the host application
    // it was given as a raw pointer, then this fixture's hold on the module.
    std::shared_ptr<lx4host::Module> module;
    lx4host::RefPtr<lx4host::HostApplication> host;
    std::unique_ptr<lx4host::PluginInstance> plugin;
};

TEST_F(BundleComponent, OneStereoMainBusEachWayAndNoEventBuses)
{
    IComponent* component = plugin->component();
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);

    const char* names[2] = {"Audio Input", "Audio Output"};
    // The direction doubles as the index into names: kInput is 0 and kOutput is 1.
    for (BusDirection dir : {kInput, kOutput}) {
        BusInfo bus{};
        ASSERT_EQ(component->getBusInfo(kAudio, dir, 0, bus), kResultOk);
        EXPECT_EQ(bus.mediaType, kAudio);
        EXPECT_EQ(bus.direction, dir);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(utf16ToUtf8(bus.name, 128), names[dir]);
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.flags, 1u);
        // With one audio bus in each direction, index 1 is the first invalid one; with no event
        // buses, index 0 already is.
        EXPECT_EQ(component->getBusInfo(kAudio, dir, 1, bus), kInvalidArgument);
        EXPECT_EQ(component->getBusInfo(kEvent, dir, 0, bus), kInvalidArgument);

        SpeakerArrangement arrangement = 0;
        ASSERT_EQ(plugin->processor()->getBusArrangement(dir, 0, arrangement), kResultOk);
        // An arrangement is a set of speaker bits. 0x3 has two bits set, which agrees with the
        // channel count of 2 above.
        EXPECT_EQ(arrangement, 0x3u);
    }
}

TEST_F(BundleComponent, OnlyStereoArrangementsAreAcceptedAndRefusalKeepsStereo)
{
    struct Case {
        const char* name;
        std::vector<SpeakerArrangement> inputs;
        std::vector<SpeakerArrangement> outputs;
        tresult expected;
    } cases[] = {
        {"stereo both", {kStereo}, {kStereo}, kResultOk},
        {"mono both", {kMono}, {kMono}, kInternalError},
        {"mono input", {kMono}, {kStereo}, kInternalError},
        {"mono output", {kStereo}, {kMono}, kInternalError},
        {"no buses", {}, {}, kInternalError},
        {"two input buses", {kStereo, kStereo}, {kStereo}, kInternalError},
        {"5.1 output", {kStereo}, {0x3F}, kInternalError},
    };
    // The cases share one plug-in instance with no reset between them, so stereo must survive each
    // refusal in turn. The loop variable is not const because setBusArrangements takes pointers to
    // mutable arrangements. 0x3F has six speaker bits set, one for each channel of 5.1.
    for (Case& c : cases) {
        EXPECT_EQ(plugin->processor()->setBusArrangements(c.inputs.data(), static_cast<int32>(c.inputs.size()),
                                                          c.outputs.data(), static_cast<int32>(c.outputs.size())),
                  c.expected)
            << c.name;
        // Both views of the bus are read back, the processor's arrangement and the component's
        // channel count, as a refused call must change neither.
        for (BusDirection dir : {kInput, kOutput}) {
            SpeakerArrangement arrangement = 0;
            ASSERT_EQ(plugin->processor()->getBusArrangement(dir, 0, arrangement), kResultOk);
            EXPECT_EQ(arrangement, kStereo) << c.name;
            BusInfo bus{};
            ASSERT_EQ(plugin->component()->getBusInfo(kAudio, dir, 0, bus), kResultOk);
            EXPECT_EQ(bus.channelCount, 2) << c.name;
        }
    }
}

TEST_F(BundleComponent, ProcessingCapabilities)
{
    IAudioProcessor* processor = plugin->processor();
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    EXPECT_EQ(processor->getTailSamples(), 0u);

    auto requirements = lx4host::queryInterface<IProcessContextRequirements>(plugin->component());
    ASSERT_TRUE(requirements);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);

    // The 64-bit sample size is what canProcessSampleSize turned down above; setupProcessing must
    // refuse it as well and not rely on the host having asked.
    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    EXPECT_EQ(processor->setupProcessing(setup), kInvalidArgument);
}

TEST_F(BundleComponent, TheComponentIsItsOwnControllerWithoutParameters)
{
    EXPECT_TRUE(plugin->controllerIsComponent());
    ASSERT_NE(plugin->controller(), nullptr);
    EXPECT_EQ(plugin->controller()->getParameterCount(), 0);

    TUID controllerId{};
    // The component names a controller class although the factory refuses to create that class as
    // IEditController. A host gets the controller from the component itself.
    ASSERT_EQ(plugin->component()->getControllerClassId(controllerId), kResultOk);
    EXPECT_EQ(hexOf(controllerId), kControllerIdBytes);

    ParameterInfo info{};
    EXPECT_EQ(plugin->controller()->getParameterInfo(0, info), kInvalidArgument);
    EXPECT_EQ(plugin->controller()->setComponentState(nullptr), kResultOk);
    EXPECT_EQ(plugin->controller()->getState(nullptr), kNotImplemented);
    EXPECT_EQ(plugin->controller()->setState(nullptr), kNotImplemented);
}

TEST_F(BundleComponent, ProcessesSilenceWithZeroAndFullBlocks)
{
    ASSERT_EQ(plugin->setupProcessing(48000.0, 256), kResultOk);
    // The inputs are not silent and the outputs start at 9.0, so three outcomes can be told apart:
    // 9.0 means untouched, 0.25 means input passed through, and 0.0 means silence written.
    std::vector<float> inL(256, 0.25f), inR(256, 0.25f), outL(256, 9.0f), outR(256, 9.0f);
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};

    EXPECT_EQ(plugin->processStereo(inputs, outputs, 0), kResultOk);
    EXPECT_EQ(outL[0], 9.0f) << "a 0-frame call must not run the plug-in";

    EXPECT_EQ(plugin->processStereo(inputs, outputs, 256), kResultOk);
    // ASSERT stops at the first wrong frame, where EXPECT could report up to 256 failures.
    for (size_t i = 0; i < 256; ++i)
        ASSERT_TRUE(outL[i] == 0.0f && outR[i] == 0.0f) << i;
}

// The information instance exists from module entry on and never starts a
// device manager; each initialized component runs one until terminate.
TEST(BundleThreads, OnlyInitializedComponentsRunADeviceManager)
{
    const int perComponent = lx4test::deviceManagerThreads();
    // Taken before the bundle is loaded, so the next check also covers threads that loading might
    // start. With before = 1 and perComponent = 2 the counts must run 1, 3, 5, 3, 1.
    const int before = lx4test::processThreadCount();
    auto module = lx4test::loadBundle();
    EXPECT_EQ(lx4test::processThreadCount(), before);
    {
        lx4host::PluginInstance first(module);
        EXPECT_EQ(lx4test::processThreadCount(), before + perComponent);
        lx4host::PluginInstance second(module);
        EXPECT_EQ(lx4test::processThreadCount(), before + 2 * perComponent);
        // Shut down explicitly while the first instance still runs, which shows that each
        // component ends its own threads only. The count is read straight afterwards, so they must
        // be gone when shutdown returns.
        EXPECT_TRUE(second.shutdown().empty());
        EXPECT_EQ(lx4test::processThreadCount(), before + perComponent);
    }
    EXPECT_EQ(lx4test::processThreadCount(), before);
}

} // namespace
