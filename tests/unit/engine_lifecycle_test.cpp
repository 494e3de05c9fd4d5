// The plug-in instance's engine: which instances run a device manager, how
// destruction ends it, and what activation and the state "device" do to the
// stream and to what plays. Instances capture from a simulated device
// world: no audio server is reached.
#include "CaptureTestAccess.hpp"
#include "EngineRig.hpp"
#include "InputTestAccess.hpp"
#include "simulated/SimulatedDevices.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

namespace DISTRHO {
namespace {

using lx4test::Heard;
using lx4test::Listener;
using lx4test::Pacing;
using lx4test::Rig;
using lx4test::SimulatedDevices;
using lx4test::sessionTagged;

// The device manager's own period: destruction must not wait for it.
constexpr std::chrono::milliseconds kCyclePeriod{750};

// Takes plug-in instances through creation, activation, device selection and destruction, and
// reads the engine's counters through the test access classes. The generation starts at 1 and goes
// up by one when an active input is deactivated or the selected device changes; requestSerial
// starts at 0 and moves with the selection only. Some tests call the input directly, others go
// through the framework's exporter, which drops repeated activations and deactivations. This
// struct is the parameter of the first test: how an instance is made, and whether it then runs a
// manager thread.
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

// The name becomes the suffix of the test's name, so it must be unique and hold only letters,
// digits or underscores, as GoogleTest requires.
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
    const CaptureRing& ring = CaptureTestAccess::ring(engine);
    EXPECT_EQ(ring.written(), 0u);
    EXPECT_EQ(ring.read(), 0u);
    EXPECT_FALSE(CaptureTestAccess::managerRuns(engine));
    EXPECT_EQ(CaptureTestAccess::state(engine), Playback::State::Unsynchronised);
    EXPECT_EQ(CaptureTestAccess::phase(engine), 0.0);
    EXPECT_EQ(CaptureTestAccess::rateTrim(engine), 0.0);
    EXPECT_FALSE(CaptureTestAccess::playing(engine));
    for (uint32_t slot = 0; slot < CaptureRing::kFrames; ++slot)
        ASSERT_TRUE(ring.frames()[slot].left == 0.0f && ring.frames()[slot].right == 0.0f) << slot;
}

// Until a stream has been opened, nothing that reaches the ring plays: the
// renderer follows no stream.
TEST(Engine, FramesWithoutAnOpenStreamNeverPlay)
{
    auto instance = makeInstance(false, true);
    Input::Capture& engine = InputTestAccess::capture(inputOf(*instance));
    ma_device device;
    std::memset(&device, 0, sizeof(device));
    device.pUserData = &engine;
    const std::vector<float> tone(2 * 4096, 0.25f);
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    for (int block = 0; block < 8; ++block) {
        Input::Capture::receive(&device, nullptr, tone.data(), 1024);
        engine.render(outputs, 256, 44100.0);
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(left[i], 0.0f) << "block " << block << ", frame " << i;
            ASSERT_EQ(right[i], 0.0f) << "block " << block << ", frame " << i;
        }
    }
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

// A stepped device manager on one session-tagged LX-4, whose stream plays.
class EngineStreaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.plug(sessionTagged("a"));
        world.plug(sessionTagged("b"));
        rig.select("a");
        rig.activate();
        rig.start();
        rig.cycle();
        ASSERT_EQ(world.openDevice(), "a");
        session = world.openSession("a");
        ASSERT_TRUE(plays(session));
    }

    // The next blocks play the stream of `expected` alone; the ring then
    // holds more of it.
    bool plays(uint32_t expected)
    {
        const Heard heard = listener.play(12);
        EXPECT_TRUE(heard.onlyFrom(expected)) << heard;
        return heard.onlyFrom(expected) && listener.deliver(1024);
    }

    // The stream plays on, and the next cycle keeps it open.
    void keepsTheStream()
    {
        EXPECT_TRUE(plays(session));
        rig.cycle();
        EXPECT_EQ(world.openSession("a"), session);
        EXPECT_EQ(world.counters("a").initAttempts, 1);
        EXPECT_TRUE(plays(session));
    }

    bool fallsSilent()
    {
        const Heard heard = listener.block();
        EXPECT_TRUE(heard.silent()) << heard;
        return heard.silent();
    }

    SimulatedDevices world;
    Rig rig{world, Pacing::Stepped};
    Listener listener{world, rig.engine()};
    uint32_t session = 0;
};

TEST_F(EngineStreaming, ASecondActivationChangesNothing)
{
    rig.activate();
    keepsTheStream();
}

// Deactivation silences the outputs from the next block on; the stream
// itself closes at the device manager's next cycle.
TEST_F(EngineStreaming, DeactivationSilencesAtOnceAndClosesAtTheNextCycle)
{
    rig.deactivate();
    EXPECT_TRUE(fallsSilent());
    EXPECT_EQ(world.openDevice(), "a");
    rig.cycle();
    EXPECT_EQ(world.openDevice(), "");
    EXPECT_TRUE(fallsSilent());
}

// Deactivated and activated again before the device manager's next cycle:
// the stream is closed and opened again, and only the new one plays.
TEST_F(EngineStreaming, DeactivationAndActivationBeforeTheNextCycleReopen)
{
    rig.deactivate();
    rig.activate();
    EXPECT_TRUE(fallsSilent());
    rig.cycle();
    EXPECT_EQ(world.counters("a").uninits, 1);
    ASSERT_EQ(world.openDevice(), "a");
    EXPECT_NE(world.openSession("a"), session);
    EXPECT_TRUE(plays(world.openSession("a")));
}

// The framework passes on only a change of activation: the plug-in here was
// activated behind the framework's back, which still takes it for inactive.
TEST_F(EngineStreaming, TheFrameworkNeverActivatesOrDeactivatesTwiceInARow)
{
    PluginExporter& instance = rig.instance();
    instance.deactivate();
    EXPECT_TRUE(plays(session)) << "deactivating an inactive instance reached the plug-in";

    instance.activate();
    instance.activate();
    EXPECT_TRUE(plays(session));
    instance.deactivate();
    EXPECT_TRUE(fallsSilent());
    instance.deactivate();

    rig.activate();
    rig.cycle();
    ASSERT_EQ(world.openDevice(), "a");
    const uint32_t reopened = world.openSession("a");
    ASSERT_TRUE(plays(reopened));
    instance.deactivate();
    EXPECT_TRUE(plays(reopened)) << "deactivating an inactive instance reached the plug-in";
}

TEST_F(EngineStreaming, TheSameSelectionAgainChangesNothing)
{
    rig.select("a");
    EXPECT_EQ(rig.selected(), "a");
    keepsTheStream();
}

TEST_F(EngineStreaming, AnotherSelectionSilencesAtOnceAndOpensItInTheNextCycle)
{
    rig.select("b");
    EXPECT_EQ(rig.selected(), "b");
    EXPECT_EQ(rig.view().selectedId, "b");
    EXPECT_TRUE(fallsSilent());
    rig.cycle();
    ASSERT_EQ(world.openDevice(), "b");
    EXPECT_TRUE(plays(world.openSession("b")));
}

TEST(Engine, StateDeviceIsEmptyAtFirstAndKeepsWhatIsSet)
{
    SimulatedDevices world;
    auto instance = makeInstance(world.service(kCyclePeriod));
    Input& input = inputOf(*instance);
    EXPECT_STREQ(InputTestAccess::getState(input, "device"), "");
    InputTestAccess::setState(input, "device", "");
    EXPECT_STREQ(InputTestAccess::getState(input, "device"), "");
    InputTestAccess::setState(input, "device", "lx4-a");
    EXPECT_STREQ(InputTestAccess::getState(input, "device"), "lx4-a");
    EXPECT_EQ(input.view().selectedId, "lx4-a");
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
    // Built directly rather than with makeInstance, because this test picks the rate and block
    // size itself.
    PluginExporter instance(options);
    EXPECT_EQ(instance.getPluginInstancePointer()->getSampleRate(), 96000.0);
    EXPECT_EQ(instance.getPluginInstancePointer()->getBufferSize(), 64u);
    EXPECT_TRUE(instance.getPluginInstancePointer()->isSelfTestInstance());
    EXPECT_FALSE(instance.getPluginInstancePointer()->isDummyInstance());
    // The rate is not fixed at creation: a later change shows through the same instance.
    instance.setSampleRate(48000.0);
    EXPECT_EQ(instance.getPluginInstancePointer()->getSampleRate(), 48000.0);
}

} // namespace
} // namespace DISTRHO
