// How the VST3 component drives the plug-in's activation, seen from the
// engine's counters: the host's calls in every order it may make them. The
// components' instances capture from a simulated device world.
#include "CaptureTestAccess.hpp"
#include "InputTestAccess.hpp"
#include "simulated/SimulatedDevices.hpp"
#include "vst3/component.hpp"
#include "vst3/module.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <vector>

namespace DISTRHO {
namespace {

using namespace vst3;

// Each test gets a loaded module, a factory and one initialized component with its processor. It
// drives them as a host does and reads the outcome from the engine's active flag and generation.
class WrapperActivation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(moduleEntry("/nowhere/Test.vst3/Contents/x86_64-linux/Test.so"));
        // The lambda keeps a pointer to the fixture and uses its world for each instance made, so
        // TearDown gives the component and factory back while world still exists.
        factory = createFactory([this] { return new Input(world.service(std::chrono::milliseconds(750))); });
        ASSERT_NE(factory, nullptr);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(classIdBytes(dpf_tuid_class), uidChars(iid::IComponent), &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        ASSERT_EQ(component->queryInterface(uidChars(iid::IAudioProcessor), &obj), kResultOk);
        processor = static_cast<IAudioProcessor*>(obj);
    }

    // GoogleTest calls this even when an assertion in SetUp failed, so a pointer may still be
    // null. The order mirrors SetUp: interfaces first, then the factory, the module last.
    void TearDown() override
    {
        if (processor != nullptr)
            processor->release();
        if (component != nullptr) {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        moduleExit();
    }

    // Looks the instance up anew at each call, because terminate and initialize replace it. Call
    // it only while an instance exists: plugin() is null after terminate. The cast to Input holds
    // because the factory's lambda makes nothing else.
    Input::Capture& engine()
    {
        PluginExporter* plugin = static_cast<Component*>(component)->plugin();
        return InputTestAccess::capture(*static_cast<Input*>(plugin->getPluginInstancePointer()));
    }

    tresult setup(double rate, int32 maxBlock)
    {
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        return processor->setupProcessing(setup);
    }

    // Offers one stereo output bus and no input. Both buffers belong to the caller and must hold
    // at least frames samples.
    tresult processBlock(int32 frames, float* left, float* right)
    {
        float* channels[2] = {left, right};
        AudioBusBuffers out{};
        out.numChannels = 2;
        out.channelBuffers32 = channels;
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &out;
        return processor->process(data);
    }

    lx4test::SimulatedDevices world;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
};

// The generation is 1 in a new instance and goes up by one at a deactivation that finds the engine
// active. So it stays 1 through the first setActive(false) and both activations, and the last two
// deactivations together bring it to 2.
TEST_F(WrapperActivation, SetActiveTwiceActivatesOnceAndInactiveDeactivationDoesNothing)
{
    EXPECT_EQ(component->setActive(false), kResultOk);
    EXPECT_EQ(CaptureTestAccess::generation(engine()), 1u);
    EXPECT_FALSE(CaptureTestAccess::active(engine()));

    EXPECT_EQ(component->setActive(true), kResultOk);
    EXPECT_EQ(component->setActive(true), kResultOk);
    EXPECT_TRUE(CaptureTestAccess::active(engine()));
    EXPECT_EQ(CaptureTestAccess::generation(engine()), 1u);

    EXPECT_EQ(component->setActive(false), kResultOk);
    EXPECT_EQ(component->setActive(false), kResultOk);
    EXPECT_FALSE(CaptureTestAccess::active(engine()));
    EXPECT_EQ(CaptureTestAccess::generation(engine()), 2u);
}

// Both calls switch one shared state: setActive(true) finds the engine active already, and
// setActive(false) finds it inactive. Only setProcessing(false) counts, taking the generation from
// 1 to 2.
TEST_F(WrapperActivation, SetProcessingActivatesAndDeactivatesLikeSetActive)
{
    EXPECT_EQ(processor->setProcessing(true), kResultOk);
    EXPECT_TRUE(CaptureTestAccess::active(engine()));
    EXPECT_EQ(component->setActive(true), kResultOk);
    EXPECT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_FALSE(CaptureTestAccess::active(engine()));
    EXPECT_EQ(component->setActive(false), kResultOk);
    EXPECT_EQ(CaptureTestAccess::generation(engine()), 2u);
}

TEST_F(WrapperActivation, ZeroFrameProcessActivatesButDoesNotRun)
{
    ASSERT_EQ(setup(48000.0, 256), kResultOk);
    // The sevens would be overwritten if the plug-in ran, even with silence.
    float left[4] = {7, 7, 7, 7}, right[4] = {7, 7, 7, 7};
    EXPECT_EQ(processBlock(0, left, right), kResultOk);
    EXPECT_TRUE(CaptureTestAccess::active(engine()));
    EXPECT_EQ(left[0], 7.0f);
    EXPECT_EQ(right[0], 7.0f);
}

TEST_F(WrapperActivation, ProcessActivatesAnInactivePluginThenRuns)
{
    ASSERT_EQ(setup(48000.0, 64), kResultOk);
    // Filled with threes so that the zeros checked below must have been written by process. No
    // setActive comes before it.
    std::vector<float> left(64, 3.0f), right(64, 3.0f);
    EXPECT_EQ(processBlock(64, left.data(), right.data()), kResultOk);
    EXPECT_TRUE(CaptureTestAccess::active(engine()));
    for (size_t i = 0; i < 64; ++i)
        ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
}

// The generation is 1 after the first activation, 2 when the second setup deactivates to apply
// 96000 Hz and 128 frames, and still 2 once active again. setActive(false) makes it 3, and the
// last setup leaves it there.
TEST_F(WrapperActivation, SetupWhileActiveDeactivatesAppliesAndReactivates)
{
    ASSERT_EQ(setup(44100.0, 512), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(setup(96000.0, 128), kResultOk);
    EXPECT_TRUE(CaptureTestAccess::active(engine()));
    EXPECT_EQ(CaptureTestAccess::generation(engine()), 2u);
    Plugin* plugin = static_cast<Component*>(component)->plugin()->getPluginInstancePointer();
    EXPECT_EQ(plugin->getSampleRate(), 96000.0);
    EXPECT_EQ(plugin->getBufferSize(), 128u);

    // While inactive, a setup only applies.
    ASSERT_EQ(component->setActive(false), kResultOk);
    ASSERT_EQ(setup(48000.0, 256), kResultOk);
    EXPECT_FALSE(CaptureTestAccess::active(engine()));
    EXPECT_EQ(CaptureTestAccess::generation(engine()), 3u);
    EXPECT_EQ(plugin->getSampleRate(), 48000.0);
}

TEST_F(WrapperActivation, TerminateDestroysTheInstanceWithoutDeactivating)
{
    ASSERT_EQ(component->setActive(true), kResultOk);
    // Taken after activation, so the difference of one below is the thread that ends with the
    // instance; initialize starts one again, which restores the count.
    const int before = threadCount();
    EXPECT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(threadCount(), before - 1);
    EXPECT_EQ(static_cast<Component*>(component)->plugin(), nullptr);
    EXPECT_EQ(component->setActive(true), kNotInitialized);
    // A terminated component can be initialized again.
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    EXPECT_EQ(threadCount(), before);
}

TEST_F(WrapperActivation, SetupBeforeInitializeGivesTheNewInstanceItsRateAndBlock)
{
    // SetUp has already initialized the component, so the instance must go first. With none to
    // receive them, the component has to keep the rate and block size for the one initialize
    // makes.
    ASSERT_EQ(component->terminate(), kResultOk);
    ASSERT_EQ(setup(88200.0, 333), kResultOk);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    Plugin* plugin = static_cast<Component*>(component)->plugin()->getPluginInstancePointer();
    EXPECT_EQ(plugin->getSampleRate(), 88200.0);
    EXPECT_EQ(plugin->getBufferSize(), 333u);
}

TEST_F(WrapperActivation, InstancesKnowTheBundleTheModuleWasLoadedFrom)
{
    Plugin* plugin = static_cast<Component*>(component)->plugin()->getPluginInstancePointer();
    EXPECT_STREQ(plugin->getBundlePath(), "/nowhere/Test.vst3");
    EXPECT_FALSE(plugin->isDummyInstance());
    EXPECT_FALSE(plugin->isSelfTestInstance());
}

TEST(ModulePath, TheBundleIsTheFolderHoldingContents)
{
    // The file name and the folder above it are dropped, and the next folder up must be called
    // Contents; the folder holding that is the bundle. Resources in its place, or too few folders,
    // give an empty string.
    const struct {
        const char* modulePath;
        const char* bundle;
    } cases[] = {
        {"/usr/lib/vst3/A B.vst3/Contents/x86_64-linux/A B.so", "/usr/lib/vst3/A B.vst3"},
        {"/home/u/.vst3/X.vst3/Contents/MacOS/X", "/home/u/.vst3/X.vst3"},
        {"/Contents/x86_64-linux/X.so", "/"},
        {"/opt/plugins/X.so", ""},
        {"/opt/X.vst3/Resources/x86_64-linux/X.so", ""},
        {"X.so", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundleFolderOf(c.modulePath), c.bundle) << c.modulePath;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs in a child process: initializes a component with an address space
// that leaves room for the engine but none for a thread stack.
[[noreturn]] void initializeWithoutRoomForAThread()
{
    moduleEntry(nullptr);
    lx4test::SimulatedDevices world;
    IPluginFactory* factory = createFactory([&world] { return new Input(world.service(std::chrono::milliseconds(750))); });
    void* obj = nullptr;
    factory->createInstance(classIdBytes(dpf_tuid_class), uidChars(iid::IComponent), &obj);
    IComponent* component = static_cast<IComponent*>(obj);
    // The first number in statm is the process's whole address space in pages. It is read after
    // the component is made, so that only initialize has to live within the limit.
    FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1)
        std::_Exit(3);
    std::fclose(statm);
    // What is mapped already plus 2 MiB: with 50000 pages of 4096 bytes, 204800000 + 2097152 =
    // 206897152 bytes. A thread stack of the usual 8 MiB does not fit.
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0)
        std::_Exit(4);
    const tresult result = component->initialize(nullptr);
    const bool noInstance = static_cast<Component*>(component)->plugin() == nullptr;
    std::_Exit(result == kInternalError && noInstance ? 0 : 1);
}
#endif

// The device manager thread cannot be created: initialize must answer an
// error, with a diagnostic, not throw or crash, and leave no instance.
TEST(WrapperInitialize, AThreadThatCannotStartBecomesAnErrorAnswer)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer runtimes reserve address space beyond any limit";
#else
    // A fresh process: glibc would otherwise reuse a cached stack of a thread
    // that earlier tests joined, and need no new address space.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes only if the child exits with 0 and its standard error holds this text, so both the
    // answer and the diagnostic are checked.
    EXPECT_EXIT(initializeWithoutRoomForAThread(), ::testing::ExitedWithCode(0),
                "component initialize: the plug-in could not be created");
#endif
}

} // namespace
} // namespace DISTRHO
