// The device manager on a simulated device world: what it lists, how its
// cycles are paced, what the renderer plays while a stream closes, and how
// it starts and ends. The stream's states cycle by cycle are in
// stream_states_test.cpp.
#include "EngineRig.hpp"

#include <atomic>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace lx4test {
namespace {

using namespace std::chrono_literals;

// A cycle period that no test waits out.
constexpr auto kForever = std::chrono::hours(1);

// ---- listing -----------------------------------------------------------------

struct ListingCase {
    const char* label;
    std::string id;
    std::string name;
    ma_device_type type;
    bool listed;
};

std::ostream& operator<<(std::ostream& out, const ListingCase& c) { return out << c.label; }

class DeviceManagerListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(DeviceManagerListing, KeepsOnlyCaptureDevicesNamedExactlyWithAnIdentifier)
{
    const ListingCase& c = GetParam();
    SimulatedDevices world;
    DeviceSetup setup = lx4(c.id);
    setup.name = c.name;
    setup.type = c.type;
    world.plug(setup);

    Rig rig(world, Pacing::Stepped);
    rig.activate();
    rig.start();
    rig.cycle();

    const View view = rig.view();
    if (c.listed) {
        ASSERT_EQ(view.sources.size(), 1u);
        EXPECT_EQ(view.sources[0].id, c.id);
        EXPECT_EQ(view.sources[0].name, c.name);
        EXPECT_EQ(view.selectedId, c.id);
        EXPECT_EQ(view.status, kReceiving);
        EXPECT_EQ(world.openDevice(), c.id);
    } else {
        EXPECT_TRUE(view.sources.empty());
        EXPECT_EQ(view.selectedId, "");
        EXPECT_EQ(view.status, kWaiting);
        EXPECT_EQ(world.counters(c.id).initAttempts, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeviceManagerListing,
    ::testing::Values(ListingCase{"ExactName", "usb-1", "Tarnik Tendra LX-4", ma_device_type_capture, true},
                      ListingCase{"NameWithinLongerText", "usb-2", "Quilbex Tarnik Tendra LX-4 #2 (USB Audio)", ma_device_type_capture, true},
                      ListingCase{"LongestIdentifier", std::string(255, 'i'), "Tarnik Tendra LX-4", ma_device_type_capture, true},
                      ListingCase{"UpperCase", "usb-3", "TARNIK TENDRA LX-4", ma_device_type_capture, false},
                      ListingCase{"LowerCase", "usb-4", "tarnik tendra lx-4", ma_device_type_capture, false},
                      ListingCase{"WithoutHyphen", "usb-5", "Tarnik Tendra LX4", ma_device_type_capture, false},
                      ListingCase{"OtherDevice", "usb-6", "Built-in Microphone", ma_device_type_capture, false},
                      ListingCase{"EmptyIdentifier", "", "Tarnik Tendra LX-4", ma_device_type_capture, false},
                      ListingCase{"PlaybackDevice", "out-1", "Tarnik Tendra LX-4", ma_device_type_playback, false}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.label); });

TEST(DeviceManager, SourcesKeepTheLibrarysOrderAndOpenTheRecordAtTheSourcesIndex)
{
    SimulatedDevices world;
    DeviceSetup other = lx4("mic");
    other.name = "Built-in Microphone";
    DeviceSetup speaker = lx4("out");
    speaker.type = ma_device_type_playback;
    world.plug(other);
    world.plug(lx4("first", "one"));
    world.plug(speaker);
    world.plug(lx4("second", "two"));

    Rig rig(world, Pacing::Stepped);
    rig.select("second");
    rig.activate();
    rig.start();
    rig.cycle();

    const View view = rig.view();
    ASSERT_EQ(view.sources.size(), 2u);
    EXPECT_EQ(view.sources[0].id, "first");
    EXPECT_EQ(view.sources[0].name, "Tarnik Tendra LX-4 one");
    EXPECT_EQ(view.sources[1].id, "second");
    EXPECT_EQ(view.sources[1].name, "Tarnik Tendra LX-4 two");
    EXPECT_EQ(world.openDevice(), "second");
    EXPECT_EQ(world.counters("first").initAttempts, 0);
    EXPECT_EQ(view.status, kReceiving);
}

// ---- pacing ------------------------------------------------------------------

TEST(DeviceManager, SelectionChangeEndsTheWaitAtOnce)
{
    SimulatedDevices world;
    world.plug(lx4("a"));
    world.plug(lx4("b"));
    Rig rig(world, Pacing::Free, kForever);
    rig.select("a");
    rig.activate();
    rig.start();
    // The status says so once the stream has started and plays.
    auto streaming = [&](const char* id) { return world.openDevice() == id && rig.status() == kReceiving; };
    ASSERT_TRUE(eventually([&] { return streaming("a"); }));
    const uint64_t listings = world.listings();

    // Only the selection change can end a wait of an hour.
    rig.select("b");
    ASSERT_TRUE(eventually([&] { return streaming("b"); }));
    EXPECT_EQ(world.listings(), listings + 1);
    EXPECT_EQ(world.counters("a").uninits, 1);
}

// Each change made while a cycle lists is acted on by the next cycle, and
// the renderer then plays the newly selected device alone.
TEST(DeviceManager, SelectionChangeDuringACycleEndsThatCyclesWait)
{
    SimulatedDevices world;
    world.plug(sessionTagged("a"));
    world.plug(sessionTagged("b"));
    // Stepped with a wait of an hour: a cycle that waited out its period
    // would never reach the next listing, and cycle() would fail.
    Rig rig(world, Pacing::Stepped, kForever);
    Listener listener(world, rig.engine());
    rig.activate();
    rig.start();

    for (const char* id : {"b", "a", "b"}) {
        SCOPED_TRACE(id);
        rig.select(id); // while the cycle is listing
        rig.cycle();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(world.openDevice(), id);
        EXPECT_EQ(rig.status(), kReceiving);
        const Heard heard = listener.play(12);
        EXPECT_TRUE(heard.onlyFrom(world.openSession(id))) << heard;
    }
    EXPECT_EQ(world.listings(), 4u);
}

TEST(DeviceManager, UnchangedSelectionDoesNotEndTheWait)
{
    SimulatedDevices world;
    world.plug(lx4("a"));
    Rig rig(world, Pacing::Free, kForever);
    rig.select("a");
    rig.start();
    ASSERT_TRUE(eventually([&] { return rig.status() == kSelectedUnavailable; }));
    ASSERT_EQ(world.listings(), 1u);

    rig.select("a");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(world.listings(), 1u) << "a notification that changes nothing ended the wait";
    EXPECT_EQ(world.counters("a").initAttempts, 0);
}

// The host activates and deactivates around every processing setup; the
// stream follows within one listing instead of a whole wait later.
TEST(DeviceManager, ActivationAndDeactivationEndTheWaitAtOnce)
{
    SimulatedDevices world;
    world.plug(lx4("a"));
    Rig rig(world, Pacing::Free, kForever);
    rig.select("a");
    rig.start();
    ASSERT_TRUE(eventually([&] { return rig.status() == kSelectedUnavailable; }));
    ASSERT_EQ(world.listings(), 1u);

    rig.activate();
    ASSERT_TRUE(eventually([&] { return rig.status() == kReceiving; }));
    EXPECT_EQ(world.listings(), 2u);
    EXPECT_EQ(world.openDevice(), "a");

    rig.deactivate();
    ASSERT_TRUE(eventually([&] { return rig.status() == kSelectedUnavailable; }));
    EXPECT_EQ(world.listings(), 3u);
    EXPECT_EQ(world.openDevice(), "");
    EXPECT_EQ(world.counters("a").uninits, 1);
}

TEST(DeviceManager, CyclesRepeatWithoutEventsAndFindAPluggedDevice)
{
    SimulatedDevices world;
    Rig rig(world, Pacing::Free, 5ms);
    rig.activate();
    rig.start();
    ASSERT_TRUE(eventually([&] { return world.listings() >= 4; }));
    EXPECT_EQ(rig.status(), kWaiting);

    world.plug(lx4("a"));
    ASSERT_TRUE(eventually([&] { return rig.status() == kReceiving; }));
    EXPECT_EQ(rig.selected(), "a");
    EXPECT_EQ(world.openDevice(), "a");
}

// ---- closing -----------------------------------------------------------------

// A stream that closes without notice (it stopped, its device or its
// service went) leaves the renderer silent from the moment its device is
// being closed, though the ring still holds its frames.
struct UnannouncedClose {
    const char* label;
    void (*cause)(SimulatedDevices&);
};

std::ostream& operator<<(std::ostream& out, const UnannouncedClose& c) { return out << c.label; }

class DeviceManagerClosing : public ::testing::TestWithParam<UnannouncedClose> {};

TEST_P(DeviceManagerClosing, RendererIsSilentWhileTheDeviceCloses)
{
    SimulatedDevices world;
    world.plug(sessionTagged("a"));
    Rig rig(world, Pacing::Stepped);
    Listener listener(world, rig.engine());
    rig.activate();
    rig.start();
    rig.cycle();
    ASSERT_EQ(world.openDevice(), "a");
    const Heard before = listener.play(12);
    ASSERT_TRUE(before.onlyFrom(world.openSession("a"))) << before;
    ASSERT_TRUE(listener.deliver(1024));

    // The device manager's thread closes the device while this thread waits
    // for the cycle to end: the renderer plays one block there.
    Heard whileClosing;
    int closes = 0;
    world.onUninit([&](const std::string&) {
        ++closes;
        whileClosing = listener.block();
    });
    GetParam().cause(world);
    rig.cycle();
    world.onUninit(nullptr);
    ASSERT_EQ(closes, 1);
    EXPECT_TRUE(whileClosing.silent()) << whileClosing;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, DeviceManagerClosing,
    ::testing::Values(UnannouncedClose{"StopsByItself", [](SimulatedDevices& w) { ASSERT_TRUE(w.stopByItself("a")); }},
                      UnannouncedClose{"Unplugged", [](SimulatedDevices& w) { w.unplug("a"); }},
                      UnannouncedClose{"ListingFails", [](SimulatedDevices& w) { w.failListing(true); }},
                      UnannouncedClose{"ServiceStops", [](SimulatedDevices& w) { w.stopService(); }}),
    [](const ::testing::TestParamInfo<UnannouncedClose>& info) { return std::string(info.param.label); });

// ---- protocol details ----------------------------------------------------------

// Two devices on a stepped rig, a selected and streaming; the test then
// switches to b.
class SwitchingFromAToB : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.plug(lx4("a"));
        world.plug(lx4("b"));
        rig = std::make_unique<Rig>(world, Pacing::Stepped);
        rig->select("a");
        rig->activate();
        rig->start();
        rig->cycle();
        ASSERT_EQ(world.openDevice(), "a");
    }

    SimulatedDevices world;
    std::unique_ptr<Rig> rig;
};

// What one stream delivered in bursts says nothing about the next one.
TEST_F(SwitchingFromAToB, ANewStreamStartsWithoutABurstMeasure)
{
    CaptureTestAccess::setLargestBurst(rig->engine(), 1920); // as if a had delivered whole server cycles

    rig->select("b");
    rig->cycle();
    ASSERT_EQ(world.openDevice(), "b");
    EXPECT_EQ(CaptureTestAccess::largestBurst(rig->engine()), 0u);
}

// A context that cannot be created at the start is not tried again, whether
// its creation fails or the service is away; only a context that worked is
// replaced.
struct StartFailure {
    const char* label;
    void (*fail)(SimulatedDevices&);
    void (*mend)(SimulatedDevices&);
};

std::ostream& operator<<(std::ostream& out, const StartFailure& c) { return out << c.label; }

class DeviceManagerStart : public ::testing::TestWithParam<StartFailure> {};

TEST_P(DeviceManagerStart, ContextCreationFailureIsFinal)
{
    SimulatedDevices world;
    GetParam().fail(world);
    world.plug(lx4("a"));
    Rig rig(world, Pacing::Free, 5ms);
    rig.activate();
    rig.start();
    ASSERT_TRUE(eventually([&] { return rig.status() == kUnavailable; }));

    GetParam().mend(world);
    rig.select("a");
    std::this_thread::sleep_for(50ms);
    const View view = rig.view();
    EXPECT_EQ(view.status, kUnavailable);
    EXPECT_TRUE(view.sources.empty());
    EXPECT_EQ(world.listings(), 0u);
    EXPECT_EQ(world.counters("a").initAttempts, 0);

    rig.destroy();
    const ContextCounters context = world.contextCounters();
    EXPECT_EQ(context.initAttempts, 1);
    EXPECT_EQ(context.inits, 0);
    EXPECT_EQ(context.uninits, 0);
    EXPECT_EQ(context.questions, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DeviceManagerStart,
    ::testing::Values(StartFailure{"ContextFails", [](SimulatedDevices& w) { w.failContext(true); },
                                   [](SimulatedDevices& w) { w.failContext(false); }},
                      StartFailure{"ServiceStopped", [](SimulatedDevices& w) { w.stopService(); },
                                   [](SimulatedDevices& w) { w.startService(); }}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.label); });

// ---- destruction -------------------------------------------------------------

// An instance with a lone LX-4, active, whose device manager has started;
// the test destroys it, and then no stream is open and each context
// created was released.
class DestroyingAnInstance : public ::testing::Test {
protected:
    Rig& started(Pacing pacing, std::chrono::milliseconds period)
    {
        world.plug(lx4("a"));
        rig = std::make_unique<Rig>(world, pacing, period);
        rig->activate();
        rig->start();
        return *rig;
    }

    // Destroys it; `questions` asked whether the service answers.
    void destroy(int questions)
    {
        rig->destroy();
        EXPECT_EQ(world.openStreams(), 0);
        const ContextCounters context = world.contextCounters();
        EXPECT_EQ(context.inits, 1);
        EXPECT_EQ(context.uninits, 1);
        EXPECT_EQ(context.live, 0);
        EXPECT_EQ(context.questions, questions);
        const DeviceCounters a = world.counters("a");
        EXPECT_EQ(a.inits, a.uninits);
    }

    SimulatedDevices world;
    std::unique_ptr<Rig> rig;
};

TEST_F(DestroyingAnInstance, WithAStreamOpenClosesItAndReleasesTheContext)
{
    Rig& instance = started(Pacing::Stepped, 2ms);
    instance.cycle();
    ASSERT_EQ(world.openDevice(), "a");
    // The stream is busy: it has delivered audio and its read now waits for more.
    ASSERT_TRUE(world.push("a", 4800));
    ASSERT_TRUE(eventually([&] { return world.counters("a").framesRead == 4800 && CaptureTestAccess::ring(instance.engine()).written() >= 4096; }));
    destroy(0);
    EXPECT_EQ(world.counters("a").uninits, 1);
}

TEST_F(DestroyingAnInstance, RightAfterStartReleasesTheContext)
{
    started(Pacing::Free, kForever);
    destroy(0);
}

// Stopping an instance while its service is away returns at once, whether
// the manager waits out a cycle of the outage or is asking the service, and
// releases nothing twice: the lost context went at the loss.
TEST_F(DestroyingAnInstance, WhileTheServiceIsAwayWaiting)
{
    Rig& instance = started(Pacing::Free, kForever);
    ASSERT_TRUE(eventually([&] { return instance.status() == kReceiving; }));
    world.stopService();
    // Only a selection change ends a wait of an hour: the next cycle finds
    // the service gone and waits again.
    instance.select("b");
    ASSERT_TRUE(eventually([&] { return instance.status() == kUnavailable; }));
    ASSERT_EQ(world.contextCounters().live, 0);
    destroy(0);
}

TEST_F(DestroyingAnInstance, WhileTheServiceIsAwayAsking)
{
    Rig& instance = started(Pacing::Stepped, 2ms);
    instance.cycle();
    ASSERT_EQ(instance.status(), kReceiving);
    world.stopService();
    instance.cycle(); // the loss; the next cycle now asks the service, held at the gate
    ASSERT_EQ(instance.status(), kUnavailable);
    destroy(1);
}

// The first cycle is in progress (listing) when the stop is requested: it
// still selects and opens the device, then the manager closes it.
TEST_F(DestroyingAnInstance, DuringACycleFinishesThatCycleFirst)
{
    started(Pacing::Stepped, kForever);
    destroy(0);
    EXPECT_EQ(world.counters("a").inits, 1);
    EXPECT_EQ(world.listings(), 1u);
}

} // namespace
} // namespace lx4test
