// The plug-in instance's engine: which instances run a device manager, how
// destruction ends it, and how activation and selection move the counters.
// Instances capture from a simulated device world: no audio server is
// reached.
#include "CaptureTestAccess.hpp"
#include "InputTestAccess.hpp"
#include "simulated/SimulatedDevices.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ostream>
#include <vector>

namespace DISTRHO {
namespace {

using lx4test::SimulatedDevices;

// The device manager's own period: destruction must not wait for it.
constexpr std::chrono::milliseconds kCyclePeriod{750};

struct InstanceKind {
    const char* name;
    bool dummy;
    bool selfTest;
    bool startsManager;
};

// Shown in test listings instead of the struct's bytes, which hold a pointer
// and so differ from build to build.
void PrintTo(const InstanceKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class EngineInstanceKind : public ::testing::TestWithParam<InstanceKind> {};

TEST_P(EngineInstanceKind, StartsAManagerOnlyForRealInstances)
{
    const InstanceKind kind = GetParam();
    SimulatedDevices world;
    const int before = threadCount();
    auto instance = makeInstance(world.service(kCyclePeriod), kind.dummy, kind.selfTest);
    Input::Capture& engine = InputTestAccess::capture(inputOf(*instance));

    EXPECT_EQ(CaptureTestAccess::managerRuns(engine), kind.startsManager);
    EXPECT_EQ(threadCount(), before + (kind.startsManager ? 1 : 0));
    if (kind.startsManager) {
        // On the service it was given.
        EXPECT_TRUE(lx4test::eventually([&] { return world.listings() > 0; }));
        EXPECT_EQ(world.contextCounters().inits, 1);
    } else {
        EXPECT_TRUE(inputOf(*instance).view().status.empty());
        EXPECT_TRUE(inputOf(*instance).view().sources.empty());
        EXPECT_EQ(world.contextCounters().initAttempts, 0);
    }

    const auto start = std::chrono::steady_clock::now();
    instance.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Destruction joins the manager: the thread is gone when it returns, and
    // a waiting manager ends at once instead of sleeping out its wait.
    EXPECT_EQ(threadCount(), before);
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EngineInstanceKind,
                         ::testing::Values(InstanceKind{"Dummy", true, false, false},
                                           InstanceKind{"SelfTest", false, true, false},
                                           InstanceKind{"Host", false, false, true}),
                         [](const ::testing::TestParamInfo<InstanceKind>& info) { return info.param.name; });

TEST(Engine, StartsWithTheDocumentedInitialValues)
{
    auto instance = makeInstance(false, true);
    Input::Capture& engine = InputTestAccess::capture(inputOf(*instance));
    EXPECT_FALSE(CaptureTestAccess::active(engine));
    EXPECT_EQ(CaptureTestAccess::generation(engine), 1u);
    EXPECT_EQ(CaptureTestAccess::streamGeneration(engine), 0u);
    const CaptureRing& ring = CaptureTestAccess::ring(engine);
    EXPECT_EQ(ring.written(), 0u);
    EXPECT_EQ(ring.read(), 0u);
    EXPECT_EQ(CaptureTestAccess::requestSerial(engine), 0u);
    EXPECT_FALSE(CaptureTestAccess::managerRuns(engine));
    EXPECT_EQ(CaptureTestAccess::state(engine), Playback::State::Unsynchronised);
    EXPECT_EQ(CaptureTestAccess::renderGeneration(engine), 0u);
    EXPECT_EQ(CaptureTestAccess::phase(engine), 0.0);
    EXPECT_EQ(CaptureTestAccess::rateTrim(engine), 0.0);
    EXPECT_FALSE(CaptureTestAccess::playing(engine));
    for (uint32_t slot = 0; slot < CaptureRing::kFrames; ++slot)
        ASSERT_TRUE(ring.frames()[slot].left == 0.0f && ring.frames()[slot].right == 0.0f) << slot;
}

TEST(Engine, RunBeforeActivationIsSilent)
{
    SimulatedDevices world;
    auto instance = makeInstance(world.service(kCyclePeriod));
    std::vector<float> left(256, 0.5f), right(256, -0.5f), in(256, 1.0f);
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    InputTestAccess::run(inputOf(*instance), inputs, outputs, 256);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
    }
}

TEST(Engine, ActivationSetsActiveAndDeactivationMovesTheGeneration)
{
    SimulatedDevices world;
    auto instance = makeInstance(world.service(kCyclePeriod));
    Input& input = inputOf(*instance);
    Input::Capture& engine = InputTestAccess::capture(input);

    InputTestAccess::activate(input);
    EXPECT_TRUE(CaptureTestAccess::active(engine));
    EXPECT_EQ(CaptureTestAccess::generation(engine), 1u);

    // A second activation changes nothing more.
    InputTestAccess::activate(input);
    EXPECT_TRUE(CaptureTestAccess::active(engine));
    EXPECT_EQ(CaptureTestAccess::generation(engine), 1u);

    InputTestAccess::deactivate(input);
    EXPECT_FALSE(CaptureTestAccess::active(engine));
    EXPECT_EQ(CaptureTestAccess::generation(engine), 2u);

    InputTestAccess::activate(input);
    InputTestAccess::deactivate(input);
    EXPECT_EQ(CaptureTestAccess::generation(engine), 3u);
    EXPECT_EQ(CaptureTestAccess::requestSerial(engine), 0u);
}

TEST(Engine, TheFrameworkNeverActivatesOrDeactivatesTwiceInARow)
{
    SimulatedDevices world;
    auto instance = makeInstance(world.service(kCyclePeriod));
    Input::Capture& engine = InputTestAccess::capture(inputOf(*instance));
    instance->deactivate();
    EXPECT_EQ(CaptureTestAccess::generation(engine), 1u) << "deactivating an inactive instance reached the plug-in";
    instance->activate();
    instance->activate();
    instance->deactivate();
    instance->deactivate();
    EXPECT_EQ(CaptureTestAccess::generation(engine), 2u);
}

TEST(Engine, SelectionChangesMoveGenerationAndSerialOnlyWhenTheValueChanges)
{
    SimulatedDevices world;
    auto instance = makeInstance(world.service(kCyclePeriod));
    Input& input = inputOf(*instance);
    Input::Capture& engine = InputTestAccess::capture(input);
    EXPECT_STREQ(InputTestAccess::getState(input, "device"), "");

    InputTestAccess::setState(input, "device", "");
    EXPECT_EQ(CaptureTestAccess::generation(engine), 1u);
    EXPECT_EQ(CaptureTestAccess::requestSerial(engine), 0u);

    InputTestAccess::setState(input, "device", "lx4-a");
    EXPECT_EQ(CaptureTestAccess::generation(engine), 2u);
    EXPECT_EQ(CaptureTestAccess::requestSerial(engine), 1u);
    EXPECT_STREQ(InputTestAccess::getState(input, "device"), "lx4-a");
    EXPECT_EQ(input.view().selectedId, "lx4-a");

    InputTestAccess::setState(input, "device", "lx4-a");
    EXPECT_EQ(CaptureTestAccess::generation(engine), 2u);
    EXPECT_EQ(CaptureTestAccess::requestSerial(engine), 1u);
}

TEST(Engine, IdentityAndStateDescription)
{
    auto instance = makeInstance(true, false);
    EXPECT_STREQ(instance->getName(), "Tarnik Tendra LX-4 Input");
    EXPECT_STREQ(instance->getLabel(), "LX4Input");
    EXPECT_STREQ(instance->getMaker(), "Quilbex");
    EXPECT_STREQ(instance->getDescription(), "");
    EXPECT_STREQ(instance->getHomePage(), "");
    EXPECT_EQ(instance->getVersion(), 256u);
    EXPECT_EQ(instance->getUniqueId(), 0x4C783449); // 'Lx4I'

    ASSERT_EQ(instance->getStateCount(), 1u);
    const State& state = instance->getStateInfo(0);
    EXPECT_STREQ(state.key, "device");
    EXPECT_STREQ(state.label, "LX-4 capture device");
    EXPECT_STREQ(state.defaultValue, "");
    EXPECT_EQ(state.hints, 0u);

    const char* names[4] = {"Audio Input 1", "Audio Input 2", "Audio Output 1", "Audio Output 2"};
    const char* symbols[4] = {"audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2"};
    for (uint32_t i = 0; i < 4; ++i) {
        const AudioPort& port = instance->getAudioPort(i < 2, i % 2);
        EXPECT_STREQ(port.name, names[i]);
        EXPECT_STREQ(port.symbol, symbols[i]);
        EXPECT_EQ(port.hints, 0u);
        EXPECT_EQ(port.groupId, kPortGroupNone);
    }
}

TEST(Engine, InstanceSeesTheRateAndBlockSizeItWasCreatedWith)
{
    InstanceOptions options;
    options.selfTest = true;
    options.sampleRate = 96000.0;
    options.bufferSize = 64;
    PluginExporter instance(options);
    EXPECT_EQ(instance.getPluginInstancePointer()->getSampleRate(), 96000.0);
    EXPECT_EQ(instance.getPluginInstancePointer()->getBufferSize(), 64u);
    EXPECT_TRUE(instance.getPluginInstancePointer()->isSelfTestInstance());
    EXPECT_FALSE(instance.getPluginInstancePointer()->isDummyInstance());
    instance.setSampleRate(48000.0);
    EXPECT_EQ(instance.getPluginInstancePointer()->getSampleRate(), 48000.0);
}

} // namespace
} // namespace DISTRHO
