// The stream's states, one device manager cycle at a time: from no stream or
// a stream that plays, a condition set up in the simulated world, and what
// the cycles leave: the stream open on the device or not, the status line,
// and which audio the renderer then plays. Devices tag their frames with
// their stream's session, so the audio tells whether anything of the stream
// before can still play.
#include "EngineRig.hpp"

#include <atomic>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace lx4test {
namespace {

using namespace std::chrono_literals;

enum class Act {
    Plug,         // plug session-tagged LX-4 device `arg`
    Unplug,       // unplug it (an open stream of it fails)
    Select,       // setState("device", arg)
    Activate,
    Deactivate,
    StopByItself, // the open stream of `arg` stops by itself
    GoQuiet,      // the stream of `arg` stays open and started but delivers nothing
    Speak,        // ... and delivers again
    FailInit,     // opening `arg` fails from now on
    FailInitServiceAway, // ... saying that the service is away
    MendInit,
    FailStart,    // starting `arg` fails from now on
    MendStart,
    FailListing,  // listing the devices fails from now on
    MendListing,
    StopService,  // the audio service stops: every context so far is cut off
    StartService, // ... and starts again, with the devices plugged
    FailContext,  // creating a context fails from now on
    MendContext,
    // The host deactivates and activates again while the cycle closes the
    // open stream: the generation moves after the cycle took its snapshot.
    ToggleActivationWhileClosing,
    // The renderer falls silent at once: the next block plays nothing,
    // though the ring holds the playing stream's frames.
    FallsSilentAtOnce,
    // The stream still open delivers more frames, more than the renderer
    // needs to start playing, which the ring holds.
    OldStreamDelivers,
};

struct Step {
    Act act;
    const char* arg = "";
};

// A device's openings over the whole row.
struct Tries {
    const char* id = nullptr;
    int initAttempts = -1;
    int startAttempts = -1;
    int uninits = -1;
};

// The contexts over the whole row: creations attempted, created, alive now,
// and questions whether the service answers (-1: not checked).
struct Contexts {
    int attempts = -1;
    int inits = -1;
    int live = -1;
    int questions = -1;
};

// One device manager cycle: what happens before it, and what it leaves.
struct Cycle {
    std::vector<Step> before;
    const char* open;             // device whose stream is open and started; "" for none
    const char* status;
    const char* selected = nullptr; // the state "device"
    int sources = -1;             // devices listed
    Tries tries = {};
    Contexts contexts = {};
};

enum class From {
    NoStream,  // nothing open yet; the row's setup then its cycles
    Streaming, // after the setup, one cycle opens the selected device's stream,
               // the renderer plays it, and the ring holds 1024 frames more of it
};

// What the renderer plays after the row's last cycle, the open stream (if
// any) delivering as it plays.
enum class Audio {
    Silence,
    OldStream, // the stream of the from-state, still
    NewStream, // only the stream open now, a new one: nothing of the old
};

struct Row {
    const char* name;
    From from;
    std::vector<Step> setup;
    std::vector<Cycle> cycles;
    Audio audio;
    bool asked = true; // the service answers whether it is up (else unasked, as WASAPI)
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

const std::vector<Step> kLone = {{Act::Plug, "a"}, {Act::Activate}};
const std::vector<Step> kPair = {{Act::Plug, "a"}, {Act::Plug, "b"}, {Act::Select, "a"}, {Act::Activate}};

const Row kRows[] = {
    // ---- from no stream ----
    {"NothingListed", From::NoStream, {{Act::Activate}},
     {{{}, "", kWaiting, "", 0}, {{{Act::Select, "a"}}, "", kWaiting, "a", 0}},
     Audio::Silence},
    {"LoneDeviceInactive", From::NoStream, {{Act::Plug, "a"}},
     {{{}, "", kSelect, "", 1, {"a", 0, 0, 0}}, {{{Act::Activate}}, "a", kReceiving, "a"}},
     Audio::NewStream},
    {"LoneDeviceIsSelectedAndOpenedInOneCycle", From::NoStream, kLone,
     {{{}, "a", kReceiving, "a", 1, {"a", 1, 1, 0}}, {{}, "a", kReceiving, "a", 1, {"a", 1, 1, 0}}},
     Audio::NewStream},
    {"TwoDevicesNoneSelected", From::NoStream, {{Act::Plug, "a"}, {Act::Plug, "b"}, {Act::Activate}},
     {{{}, "", kSelect, "", 2}, {{{Act::Select, "b"}}, "b", kReceiving, "b", 2, {"a", 0, 0, 0}}},
     Audio::NewStream},
    {"SelectedButInactive", From::NoStream, {{Act::Plug, "a"}, {Act::Select, "a"}},
     {{{}, "", kSelectedUnavailable, "a"}, {{{Act::Activate}}, "a", kReceiving}},
     Audio::NewStream},
    // A saved selection that is not listed keeps the lone device from being
    // selected by itself.
    {"SelectedNotListed", From::NoStream, {{Act::Plug, "b"}, {Act::Select, "a"}, {Act::Activate}},
     {{{}, "", kSelectedUnavailable, "a", 1, {"b", 0, 0, 0}}, {{{Act::Plug, "a"}}, "a", kReceiving, "a"}},
     Audio::NewStream},
    {"InitFailsAndIsRetriedEveryCycle", From::NoStream, {{Act::Plug, "a"}, {Act::FailInit, "a"}, {Act::Activate}},
     {{{}, "", kCannotOpen, "a", 1, {"a", 1, 0, 0}},
      {{}, "", kCannotOpen, "a", 1, {"a", 2, 0, 0}},
      {{{Act::MendInit, "a"}}, "a", kReceiving, "a", 1, {"a", 3, 1, 0}}},
     Audio::NewStream},
    {"StartFailsClosesTheDeviceAndIsRetriedEveryCycle", From::NoStream,
     {{Act::Plug, "a"}, {Act::FailStart, "a"}, {Act::Activate}},
     {{{}, "", kCannotOpen, "a", 1, {"a", 1, 1, 1}},
      {{}, "", kCannotOpen, "a", 1, {"a", 2, 2, 2}},
      {{{Act::MendStart, "a"}}, "a", kReceiving, "a", 1, {"a", 3, 3, 2}}},
     Audio::NewStream},
    // A stream that never delivers is closed every other cycle and opened
    // again in the next.
    {"QuietStreamIsReopenedEveryOtherCycle", From::NoStream,
     {{Act::Plug, "a"}, {Act::Plug, "b"}, {Act::Select, "b"}, {Act::Activate}, {Act::GoQuiet, "b"}},
     {{{}, "b", kReceiving},
      {{}, "", kSelectedUnavailable, "b", 2, {"b", 1, 1, 1}},
      {{}, "b", kReceiving},
      {{}, "", kSelectedUnavailable, "b", 2, {"b", 2, 2, 2}},
      {{{Act::Speak, "b"}}, "b", kReceiving, "b", 2, {"a", 0, 0, 0}}},
     Audio::NewStream},

    // ---- from a stream that plays ----
    {"Kept", From::Streaming, kLone,
     {{{}, "a", kReceiving, "a", 1, {"a", 1, 1, 0}}, {{}, "a", kReceiving, "a", 1, {"a", 1, 1, 0}}},
     Audio::OldStream},
    {"Deactivated", From::Streaming, kLone,
     {{{{Act::Deactivate}, {Act::FallsSilentAtOnce}, {Act::OldStreamDelivers}}, "", kSelectedUnavailable, "a", 1, {"a", 1, 1, 1}}},
     Audio::Silence},
    {"DeactivatedThenActivatedAgain", From::Streaming, kLone,
     {{{{Act::Deactivate}, {Act::Activate}}, "a", kReceiving, "a", 1, {"a", 2, 2, 1}}},
     Audio::NewStream},
    {"DeactivatedForACycle", From::Streaming, kLone,
     {{{{Act::Deactivate}}, "", kSelectedUnavailable, "a"}, {{{Act::Activate}}, "a", kReceiving, "a", 1, {"a", 2, 2, 1}}},
     Audio::NewStream},
    {"SelectionCleared", From::Streaming, kPair,
     {{{{Act::Select, ""}, {Act::FallsSilentAtOnce}, {Act::OldStreamDelivers}}, "", kSelect, "", 2, {"a", 1, 1, 1}}},
     Audio::Silence},
    // Cleared beside no other device: the lone device is selected again by
    // itself and reopened in the same cycle.
    {"SelectionClearedOnTheLoneDevice", From::Streaming, kLone,
     {{{{Act::Select, ""}, {Act::FallsSilentAtOnce}}, "a", kReceiving, "a", 1, {"a", 2, 2, 1}}},
     Audio::NewStream},
    {"SelectionMovesToAnotherDevice", From::Streaming, kPair,
     {{{{Act::Select, "b"}, {Act::FallsSilentAtOnce}}, "b", kReceiving, "b", 2, {"a", 1, 1, 1}}},
     Audio::NewStream},
    {"SelectionMovesToAnUnlistedDevice", From::Streaming, kPair,
     {{{{Act::Select, "gone"}, {Act::FallsSilentAtOnce}, {Act::OldStreamDelivers}}, "", kSelectedUnavailable, "gone", 2, {"a", 1, 1, 1}}},
     Audio::Silence},
    {"SelectionMovesToADeviceThatCannotStart", From::Streaming,
     {{Act::Plug, "a"}, {Act::Plug, "b"}, {Act::Select, "a"}, {Act::Activate}, {Act::FailStart, "b"}},
     {{{{Act::Select, "b"}, {Act::FallsSilentAtOnce}, {Act::OldStreamDelivers}}, "", kCannotOpen, "b", 2, {"b", 1, 1, 1}}},
     Audio::Silence},
    {"SelectionMovesToADeviceThatCannotOpen", From::Streaming,
     {{Act::Plug, "a"}, {Act::Plug, "b"}, {Act::Select, "a"}, {Act::Activate}, {Act::FailInit, "b"}},
     {{{{Act::Select, "b"}, {Act::FallsSilentAtOnce}, {Act::OldStreamDelivers}}, "", kCannotOpen, "b", 2, {"b", 1, 0, 0}}},
     Audio::Silence},
    // The generation moves after the cycle's snapshot: the new selection is
    // opened one cycle later.
    {"SelectionMovesAndTheGenerationMovesAgainWhileClosing", From::Streaming, kPair,
     {{{{Act::Select, "b"}, {Act::ToggleActivationWhileClosing}}, "", kSelectedUnavailable, "b", 2, {"b", 0, 0, 0}},
      {{}, "b", kReceiving, "b", 2, {"b", 1, 1, 0}}},
     Audio::NewStream},
    {"StopsByItselfAndIsReopenedInTheNextCycle", From::Streaming, kLone,
     {{{{Act::StopByItself, "a"}}, "", kSelectedUnavailable, "a", 1, {"a", 1, 1, 1}},
      {{}, "a", kReceiving, "a", 1, {"a", 2, 2, 1}}},
     Audio::NewStream},
    // Started but delivering nothing for a whole cycle: as if it had stopped.
    {"GoesQuietAndIsReopenedWhenItSpeaks", From::Streaming, kLone,
     {{{{Act::GoQuiet, "a"}}, "a", kReceiving, "a", 1, {"a", 1, 1, 0}},
      {{}, "", kSelectedUnavailable, "a", 1, {"a", 1, 1, 1}},
      {{{Act::Speak, "a"}}, "a", kReceiving, "a", 1, {"a", 2, 2, 1}},
      {{}, "a", kReceiving, "a", 1, {"a", 2, 2, 1}}},
     Audio::NewStream},
    {"UnpluggedAloneThenReplugged", From::Streaming, kLone,
     {{{{Act::Unplug, "a"}}, "", kWaiting, "a", 0, {"a", 1, 1, 1}},
      {{}, "", kWaiting, "a", 0, {"a", 1, 1, 1}},
      {{{Act::Plug, "a"}}, "a", kReceiving, "a", 1, {"a", 2, 2, 1}}},
     Audio::NewStream},
    {"UnpluggedBesideAnotherThenReplugged", From::Streaming, kPair,
     {{{{Act::Unplug, "a"}}, "", kSelectedUnavailable, "a", 1, {"b", 0, 0, 0}},
      {{{Act::Plug, "a"}}, "a", kReceiving, "a", 2, {"a", 2, 2, 1}}},
     Audio::NewStream},

    // ---- the audio service goes away and comes back ----
    // A listing that fails means the context lost its service: the stream is
    // closed, the context released, and a new one made in the next cycle.
    {"ListingFails", From::Streaming, kLone,
     {{{{Act::FailListing}}, "", kUnavailable, "a", 0, {"a", 1, 1, 1}, {1, 1, 0}},
      {{}, "", kUnavailable, "a", 0, {}, {2, 2, 0, 1}},
      {{{Act::MendListing}}, "a", kReceiving, "a", 1, {}, {3, 3, 1, 2}}},
     Audio::NewStream},
    {"ListingFailsFromTheStart", From::NoStream, {{Act::Plug, "a"}, {Act::FailListing}, {Act::Activate}},
     {{{}, "", kUnavailable, "", 0, {}, {1, 1, 0}}, {{{Act::MendListing}}, "a", kReceiving, "a", 1, {}, {2, 2, 1}}},
     Audio::NewStream},
    // While the service does not answer no context is tried; back with the
    // device, a new context and the stream within the cycle.
    {"ServiceStopsAndStartsAgain", From::Streaming, kLone,
     {{{{Act::StopService}}, "", kUnavailable, "a", 0, {"a", 1, 1, 1}, {1, 1, 0, 0}},
      {{}, "", kUnavailable, "a", 0, {}, {1, 1, 0, 1}},
      {{}, "", kUnavailable, "a", 0, {}, {1, 1, 0, 2}},
      {{{Act::StartService}}, "a", kReceiving, "a", 1, {"a", 2, 2, 1}, {2, 2, 1, 3}},
      {{}, "a", kReceiving, "a", 1, {}, {2, 2, 1, 3}}},
     Audio::NewStream},
    // Stopped and started between two cycles, as a restart is: the old
    // context stays cut off although the service is up again.
    {"ServiceRestartsBetweenTwoCycles", From::Streaming, kLone,
     {{{{Act::StopService}, {Act::StartService}}, "", kUnavailable, "a", 0, {}, {1, 1, 0}},
      {{}, "a", kReceiving, "a", 1, {}, {2, 2, 1, 1}}},
     Audio::NewStream},
    // A service that is up without any device is no outage.
    {"ServiceComesBackWithoutTheDevice", From::Streaming, kLone,
     {{{{Act::StopService}, {Act::Unplug, "a"}}, "", kUnavailable, "a", -1, {}, {1, 1, 0}},
      {{{Act::StartService}}, "", kWaiting, "a", 0, {}, {2, 2, 1}},
      {{}, "", kWaiting, "a", 0, {}, {2, 2, 1, 1}},
      {{{Act::Plug, "a"}}, "a", kReceiving, "a", 1, {}, {2, 2, 1}}},
     Audio::NewStream},
    {"ContextCreationFailsDuringTheOutage", From::Streaming, kLone,
     {{{{Act::StopService}}, "", kUnavailable, "a", -1, {}, {1, 1, 0}},
      {{{Act::StartService}, {Act::FailContext}}, "", kUnavailable, "a", 0, {}, {2, 1, 0, 1}},
      {{}, "", kUnavailable, "a", -1, {}, {3, 1, 0, 2}},
      {{{Act::MendContext}}, "a", kReceiving, "a", -1, {}, {4, 2, 1, 3}}},
     Audio::NewStream},
    // Without a stream the outage shows the same, and the usual statuses
    // return after it.
    {"ServiceRestartsWhileUndecided", From::NoStream, {{Act::Plug, "a"}, {Act::Plug, "b"}},
     {{{}, "", kSelect, "", 2},
      {{{Act::StopService}}, "", kUnavailable, "", 0},
      {{{Act::StartService}}, "", kSelect, "", 2},
      {{{Act::Select, "a"}, {Act::StopService}}, "", kUnavailable, "a", 0},
      {{{Act::StartService}}, "", kSelectedUnavailable, "a", 2},
      {{{Act::Activate}}, "a", kReceiving, "a", -1, {}, {3, 3, 1}}},
     Audio::NewStream},
    // Where the service is not asked (WASAPI), a context is tried every
    // cycle of the outage.
    {"UnaskedServiceStopsAndStartsAgain", From::Streaming, kLone,
     {{{{Act::StopService}}, "", kUnavailable, "a", -1, {"a", 1, 1, 1}, {1, 1, 0}},
      {{}, "", kUnavailable, "a", -1, {}, {2, 1, 0, 0}},
      {{}, "", kUnavailable, "a", -1, {}, {3, 1, 0}},
      {{{Act::StartService}}, "a", kReceiving, "a", -1, {}, {4, 2, 1, 0}}},
     Audio::NewStream, false},
    // WASAPI lists its endpoints while the audio service restarts, and says
    // so when one is opened: the same as a lost context. Any other failed
    // opening is not.
    {"OpeningSaysTheServiceIsAway", From::NoStream, {{Act::Plug, "a"}, {Act::FailInitServiceAway, "a"}, {Act::Activate}},
     {{{}, "", kUnavailable, "a", 1, {"a", 1, 0, 0}, {1, 1, 0}},
      {{}, "", kUnavailable, "a", -1, {"a", 2, 0, 0}, {2, 2, 0}},
      {{{Act::MendInit, "a"}}, "a", kReceiving, "a", -1, {"a", 3, 1, 0}, {3, 3, 1}},
      {{{Act::FailInit, "a"}, {Act::StopByItself, "a"}}, "", kSelectedUnavailable, "a", -1, {}, {3, 3, 1}},
      {{}, "", kCannotOpen, "a", -1, {}, {3, 3, 1}}},
     Audio::Silence, false},
};

class StreamStates : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        if (!GetParam().asked)
            world.unasked();
        rig = std::make_unique<Rig>(world, Pacing::Stepped);
        listener = std::make_unique<Listener>(world, rig->engine());
        world.onUninit([this](const std::string&) {
            if (toggleWhileClosing.exchange(false)) {
                rig->deactivate();
                rig->activate();
            }
        });
        rig->start();
    }

    void TearDown() override
    {
        rig->destroy();
        world.onUninit(nullptr);
    }

    void act(const Step& step)
    {
        switch (step.act) {
        case Act::Plug: world.plug(sessionTagged(step.arg)); break;
        case Act::Unplug: world.unplug(step.arg); break;
        case Act::Select: rig->select(step.arg); break;
        case Act::Activate: rig->activate(); break;
        case Act::Deactivate: rig->deactivate(); break;
        case Act::StopByItself: ASSERT_TRUE(world.stopByItself(step.arg)); break;
        case Act::GoQuiet: quiet.insert(step.arg); break;
        case Act::Speak: quiet.erase(step.arg); break;
        case Act::FailInit: world.failInit(step.arg, true); break;
        case Act::FailInitServiceAway: world.failInit(step.arg, true, MA_NOT_CONNECTED); break;
        case Act::MendInit: world.failInit(step.arg, false); break;
        case Act::FailStart: world.failStart(step.arg, true); break;
        case Act::MendStart: world.failStart(step.arg, false); break;
        case Act::FailListing: world.failListing(true); break;
        case Act::MendListing: world.failListing(false); break;
        case Act::StopService: world.stopService(); break;
        case Act::StartService: world.startService(); break;
        case Act::FailContext: world.failContext(true); break;
        case Act::MendContext: world.failContext(false); break;
        case Act::ToggleActivationWhileClosing: toggleWhileClosing = true; break;
        case Act::FallsSilentAtOnce: {
            const Heard heard = listener->block();
            EXPECT_TRUE(heard.silent()) << "the block after the change: " << heard;
            break;
        }
        case Act::OldStreamDelivers: ASSERT_TRUE(listener->deliver(1024)); break;
        }
    }

    // A live device delivers all the time; here the open stream delivers a
    // block's frames before each cycle, so that the cycle finds it
    // delivering. A quiet one lets a whole cycle period (the rig's is 2 ms)
    // pass in silence instead.
    void keepDelivering()
    {
        const std::string open = world.openDevice();
        if (open.empty())
            return;
        if (quiet.count(open) > 0) {
            std::this_thread::sleep_for(5ms);
            return;
        }
        listener->deliver(Listener::kBlock);
    }

    // The stream of the from-state plays, and its frames wait in the ring.
    void startStreaming()
    {
        rig->cycle();
        ASSERT_FALSE(HasFatalFailure());
        const std::string open = world.openDevice();
        ASSERT_NE(open, "") << "the setup opened no stream";
        ASSERT_EQ(rig->status(), kReceiving);
        oldSession = world.openSession(open);
        const Heard heard = listener->play(12);
        ASSERT_TRUE(heard.onlyFrom(oldSession)) << heard;
        ASSERT_TRUE(listener->deliver(1024));
    }

    void check(const Cycle& cycle)
    {
        EXPECT_EQ(world.openDevice(), cycle.open);
        if (*cycle.open != '\0') {
            EXPECT_TRUE(world.counters(cycle.open).started) << cycle.open << " is open but not started";
        }
        EXPECT_EQ(rig->status(), cycle.status);
        if (cycle.selected) {
            EXPECT_EQ(rig->selected(), cycle.selected);
        }
        if (cycle.sources >= 0) {
            EXPECT_EQ(rig->view().sources.size(), size_t(cycle.sources));
        }
        if (cycle.tries.id) {
            const DeviceCounters c = world.counters(cycle.tries.id);
            EXPECT_EQ(c.initAttempts, cycle.tries.initAttempts) << cycle.tries.id << " opened";
            EXPECT_EQ(c.startAttempts, cycle.tries.startAttempts) << cycle.tries.id << " started";
            EXPECT_EQ(c.uninits, cycle.tries.uninits) << cycle.tries.id << " closed";
        }
        const ContextCounters context = world.contextCounters();
        if (cycle.contexts.attempts >= 0) {
            EXPECT_EQ(context.initAttempts, cycle.contexts.attempts) << "context creations attempted";
            EXPECT_EQ(context.inits, cycle.contexts.inits) << "contexts created";
            EXPECT_EQ(context.live, cycle.contexts.live) << "contexts alive";
        }
        if (cycle.contexts.questions >= 0) {
            EXPECT_EQ(context.questions, cycle.contexts.questions) << "questions whether the service answers";
        }
    }

    SimulatedDevices world;
    std::unique_ptr<Rig> rig;
    std::unique_ptr<Listener> listener;
    std::set<std::string> quiet;
    std::atomic<bool> toggleWhileClosing{false};
    uint32_t oldSession = 0;
};

TEST_P(StreamStates, FollowTheTable)
{
    ASSERT_FALSE(HasFatalFailure());
    // Before the first cycle ends nothing is published.
    EXPECT_EQ(rig->status(), "");
    EXPECT_TRUE(rig->view().sources.empty());

    const Row& row = GetParam();
    for (const Step& step : row.setup) {
        act(step);
        ASSERT_FALSE(HasFatalFailure());
    }
    if (row.from == From::Streaming) {
        startStreaming();
        ASSERT_FALSE(HasFatalFailure());
    }
    for (size_t i = 0; i < row.cycles.size(); ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i + 1));
        keepDelivering();
        for (const Step& step : row.cycles[i].before) {
            act(step);
            ASSERT_FALSE(HasFatalFailure());
        }
        rig->cycle();
        ASSERT_FALSE(HasFatalFailure());
        check(row.cycles[i]);
    }
    EXPECT_FALSE(toggleWhileClosing.load()) << "no stream was closed while the activation was to toggle";

    const std::string open = world.openDevice();
    const uint32_t openSession = world.openSession(open);
    const Heard heard = listener->play(16, quiet.count(open) == 0);
    switch (row.audio) {
    case Audio::Silence:
        EXPECT_TRUE(heard.silent()) << heard;
        break;
    case Audio::OldStream:
        ASSERT_NE(oldSession, 0u);
        EXPECT_EQ(openSession, oldSession);
        EXPECT_TRUE(heard.onlyFrom(oldSession)) << heard;
        break;
    case Audio::NewStream:
        ASSERT_NE(openSession, 0u) << "no stream is open";
        EXPECT_NE(openSession, oldSession);
        EXPECT_TRUE(heard.onlyFrom(openSession)) << heard << ", the stream open now being session " << openSession;
        break;
    }
    EXPECT_LE(world.maxOpenStreams(), 1);

    // Destruction closes whatever is open and releases the context.
    rig->destroy();
    EXPECT_EQ(world.openStreams(), 0);
    const ContextCounters context = world.contextCounters();
    EXPECT_EQ(context.uninits, context.inits);
    EXPECT_EQ(context.live, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, StreamStates, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
} // namespace lx4test
