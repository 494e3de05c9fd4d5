// The device manager's cycles on a simulated device world: what it lists,
// selects, opens and closes, the status it publishes and how it moves the
// generation counters.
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

// ---- scripted scenarios ----------------------------------------------------
//
// A scenario is a list of steps on a stepped rig (the device manager waits
// at the listing of its first cycle when the script begins). Each step acts,
// then checks whatever its expectation names.

enum class Act {
    Cycle,        // let the manager run one whole cycle; an open stream
                  // delivers a few periods first unless it has gone quiet
    Plug,         // plug LX-4 device `arg`
    Unplug,       // unplug it (an open stream of it fails)
    Select,       // setState("device", arg)
    Activate,
    Deactivate,
    StopByItself, // the open stream of `arg` stops by itself
    GoQuiet,      // the stream of `arg` stays open and started but delivers nothing
    Speak,        // ... and delivers again
    FailInit,     // opening `arg` fails from now on
    MendInit,
    FailStart,    // starting `arg` fails from now on
    MendStart,
    FailListing,  // listing the devices fails from now on
    MendListing,
    FailInitServiceAway, // opening `arg` fails from now on, saying the service is away
    StopService,  // the audio service stops: every context so far is cut off
    StartService, // ... and starts again, with the devices plugged
    FailContext,  // creating a context fails from now on
    MendContext,
};

struct Expect {
    const char* status = nullptr;   // the published status line
    const char* selected = nullptr; // the state "device"
    int generation = -1;
    int streamGeneration = -1;
    const char* open = nullptr;     // identifier of the open stream, "" for none
    int session = -1;               // that stream's session (counts successful device inits)
    int sources = -1;               // number of listed sources
    // Counters of one device over the whole scenario.
    const char* device = nullptr;
    int initAttempts = -1;
    int startAttempts = -1;
    int uninits = -1;
    // The contexts over the whole scenario: creations attempted, created,
    // alive now, and questions whether the service answers.
    int contextAttempts = -1;
    int contextInits = -1;
    int liveContexts = -1;
    int questions = -1;

    Expect& listing(int count) { sources = count; return *this; }
    Expect& contexts(int attempts, int inits, int live)
    {
        contextAttempts = attempts;
        contextInits = inits;
        liveContexts = live;
        return *this;
    }
    Expect& asked(int count) { questions = count; return *this; }
    Expect& tried(const char* id, int inits, int starts, int closes)
    {
        device = id;
        initAttempts = inits;
        startAttempts = starts;
        uninits = closes;
        return *this;
    }
};

// The whole state after a cycle.
Expect state(const char* status, const char* selected, int generation, int streamGeneration, const char* open, int session = -1)
{
    Expect e;
    e.status = status;
    e.selected = selected;
    e.generation = generation;
    e.streamGeneration = streamGeneration;
    e.open = open;
    e.session = session;
    return e;
}

// Only the counters, for steps between cycles.
Expect counters(int generation, int streamGeneration)
{
    Expect e;
    e.generation = generation;
    e.streamGeneration = streamGeneration;
    return e;
}

struct Step {
    Act act;
    const char* arg = "";
    Expect expect = {};
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    int contexts = 1;   // contexts created over the whole scenario
    bool asked = true;  // the service answers whether it is up (else unasked)
};

std::ostream& operator<<(std::ostream& out, const Scenario& scenario) { return out << scenario.name; }

const Scenario kScenarios[] = {
    {"NothingPlugged",
     {{Act::Activate},
      {Act::Cycle, "", state(kWaiting, "", 1, 0, "").listing(0)},
      {Act::Select, "a", counters(2, 0)},
      {Act::Cycle, "", state(kWaiting, "a", 2, 0, "").listing(0)}}},

    {"LoneDeviceIsSelectedAndOpenedInOneCycle",
     {{Act::Plug, "a"},
      {Act::Activate, "", counters(1, 0)},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1).listing(1).tried("a", 1, 1, 0)},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1).tried("a", 1, 1, 0)}}},

    {"LoneDeviceWaitsForActivation",
     {{Act::Plug, "a"},
      {Act::Cycle, "", state(kSelect, "", 1, 0, "").listing(1).tried("a", 0, 0, 0)},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)}}},

    {"TwoDevicesWaitForASelection",
     {{Act::Plug, "a"},
      {Act::Plug, "b"},
      {Act::Cycle, "", state(kSelect, "", 1, 0, "").listing(2)},
      {Act::Activate},
      {Act::Cycle, "", state(kSelect, "", 1, 0, "").listing(2)},
      {Act::Select, "b", counters(2, 0)},
      {Act::Cycle, "", state(kReceiving, "b", 2, 2, "b", 1).tried("a", 0, 0, 0)}}},

    {"SelectedButInactive",
     {{Act::Plug, "a"},
      {Act::Select, "a", counters(2, 0)},
      {Act::Cycle, "", state(kSelectedUnavailable, "a", 2, 0, "")},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 1)}}},

    {"SelectedNotListedIsNotReplacedByTheLoneDevice",
     {{Act::Plug, "b"},
      {Act::Select, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kSelectedUnavailable, "a", 2, 0, "").listing(1).tried("b", 0, 0, 0)},
      {Act::Plug, "a"},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 1)}}},

    {"ClearedSelectionReopensTheLoneDeviceInTheSameCycle",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::Select, "", counters(2, 1)},
      // Closed without a further increment (the selection change already
      // moved the generation), selected again and reopened under 2.
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).tried("a", 2, 2, 1)}}},

    {"SwitchingDevices",
     {{Act::Plug, "a"},
      {Act::Plug, "b"},
      {Act::Select, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 1)},
      {Act::Select, "b", counters(3, 2)},
      {Act::Cycle, "", state(kReceiving, "b", 3, 3, "b", 2).tried("a", 1, 1, 1)},
      {Act::Select, "gone", counters(4, 3)},
      {Act::Cycle, "", state(kSelectedUnavailable, "gone", 4, 0, "").tried("b", 1, 1, 1)},
      {Act::Select, "", counters(5, 0)},
      {Act::Cycle, "", state(kSelect, "", 5, 0, "").listing(2)}}},

    {"UnpluggedAloneThenReplugged",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::Unplug, "a"},
      // The close announces itself with an increment.
      {Act::Cycle, "", state(kWaiting, "a", 2, 0, "").listing(0).tried("a", 1, 1, 1)},
      {Act::Cycle, "", state(kWaiting, "a", 2, 0, "").tried("a", 1, 1, 1)},
      {Act::Plug, "a"},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).tried("a", 2, 2, 1)}}},

    {"UnpluggedBesideAnotherThenReplugged",
     {{Act::Plug, "a"},
      {Act::Plug, "b"},
      {Act::Select, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 1)},
      {Act::Unplug, "a"},
      {Act::Cycle, "", state(kSelectedUnavailable, "a", 3, 0, "").listing(1).tried("b", 0, 0, 0)},
      {Act::Plug, "a"},
      {Act::Cycle, "", state(kReceiving, "a", 3, 3, "a", 2)}}},

    {"StreamStopsByItself",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::StopByItself, "a", counters(1, 1)},
      // Closed with an increment; nothing opens in this cycle, since the
      // generation has moved past the cycle's snapshot.
      {Act::Cycle, "", state(kSelectedUnavailable, "a", 2, 0, "").tried("a", 1, 1, 1)},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).tried("a", 2, 2, 1)}}},

    {"StreamGoesQuiet",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1).tried("a", 1, 1, 0)},
      {Act::GoQuiet, "a", counters(1, 1)},
      // Nothing for a whole cycle: closed with an increment, like a stream
      // that stopped, and the status no longer claims it is receiving.
      {Act::Cycle, "", state(kSelectedUnavailable, "a", 2, 0, "").tried("a", 1, 1, 1)},
      {Act::Speak, "a"},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).tried("a", 2, 2, 1)},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).tried("a", 2, 2, 1)}}},

    {"QuietStreamIsReopenedEveryOtherCycle",
     {{Act::Plug, "a"},
      {Act::Plug, "b"},
      {Act::Select, "b"},
      {Act::Activate},
      {Act::GoQuiet, "b"},
      {Act::Cycle, "", state(kReceiving, "b", 2, 2, "b", 1)},
      {Act::Cycle, "", state(kSelectedUnavailable, "b", 3, 0, "").tried("b", 1, 1, 1)},
      {Act::Cycle, "", state(kReceiving, "b", 3, 3, "b", 2)},
      {Act::Cycle, "", state(kSelectedUnavailable, "b", 4, 0, "").tried("b", 2, 2, 2)},
      {Act::Cycle, "", state(kReceiving, "b", 4, 4, "b", 3).tried("a", 0, 0, 0)}}},

    {"OpeningFailsAndIsRetriedEveryCycle",
     {{Act::Plug, "a"},
      {Act::FailInit, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kCannotOpen, "a", 1, 0, "").tried("a", 1, 0, 0)},
      {Act::Cycle, "", state(kCannotOpen, "a", 1, 0, "").tried("a", 2, 0, 0)},
      {Act::Cycle, "", state(kCannotOpen, "a", 1, 0, "").tried("a", 3, 0, 0)},
      {Act::MendInit, "a"},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1).tried("a", 4, 1, 0)}}},

    {"StartingFailsClosesTheDeviceAndIsRetriedEveryCycle",
     {{Act::Plug, "a"},
      {Act::FailStart, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kCannotOpen, "a", 1, 0, "").tried("a", 1, 1, 1)},
      {Act::Cycle, "", state(kCannotOpen, "a", 1, 0, "").tried("a", 2, 2, 2)},
      // Each failed start had a session of its own.
      {Act::MendStart, "a"},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 3).tried("a", 3, 3, 2)}}},

    // A context whose listing fails has lost the service: the stream is
    // closed, the context released, and a new one made in the next cycle.
    {"ListingFailsWhileStreaming",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1).contexts(1, 1, 1)},
      {Act::FailListing},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").listing(0).tried("a", 1, 1, 1).contexts(1, 1, 0)},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").listing(0).contexts(2, 2, 0).asked(1)},
      {Act::MendListing},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).listing(1).contexts(3, 3, 1).asked(2)}},
     3},

    {"ListingFailsFromTheStart",
     {{Act::Plug, "a"},
      {Act::FailListing},
      {Act::Activate},
      {Act::Cycle, "", state(kUnavailable, "", 1, 0, "").listing(0).contexts(1, 1, 0)},
      {Act::MendListing},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1).contexts(2, 2, 1)}},
     2},

    // ---- the audio service stops and starts again ----

    {"ServiceRestartsWhileStreaming",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1).contexts(1, 1, 1)},
      {Act::StopService, "", counters(1, 1)},
      // Closed with an increment, so nothing buffered before plays again;
      // the context is released, the selection kept.
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").listing(0).tried("a", 1, 1, 1).contexts(1, 1, 0).asked(0)},
      // While the service does not answer no context is tried.
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").listing(0).contexts(1, 1, 0).asked(1)},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").contexts(1, 1, 0).asked(2)},
      {Act::StartService},
      // Back with the device: a new context, and the stream within the cycle.
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).listing(1).tried("a", 2, 2, 1).contexts(2, 2, 1).asked(3)},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).contexts(2, 2, 1).asked(3)}},
     2},

    // Stopped and started between two cycles, as a restart is: the old
    // context stays cut off although the service is up again.
    {"ServiceRestartsBetweenTwoCycles",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::StopService},
      {Act::StartService},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").listing(0).contexts(1, 1, 0)},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).listing(1).contexts(2, 2, 1).asked(1)}},
     2},

    // A service that is up without any device is no outage.
    {"ServiceComesBackWithoutTheDeviceWhichReturnsLater",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::StopService},
      {Act::Unplug, "a"},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").contexts(1, 1, 0)},
      {Act::StartService},
      {Act::Cycle, "", state(kWaiting, "a", 2, 0, "").listing(0).contexts(2, 2, 1)},
      {Act::Cycle, "", state(kWaiting, "a", 2, 0, "").listing(0).contexts(2, 2, 1).asked(1)},
      {Act::Plug, "a"},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).listing(1).contexts(2, 2, 1)}},
     2},

    {"ContextCreationFailsDuringTheOutageAndSucceedsLater",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::StopService},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").contexts(1, 1, 0)},
      {Act::StartService},
      {Act::FailContext},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").listing(0).contexts(2, 1, 0).asked(1)},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").contexts(3, 1, 0).asked(2)},
      {Act::MendContext},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).contexts(4, 2, 1).asked(3)}},
     2},

    // Without a stream the outage shows the same, and the usual statuses
    // return after it.
    {"ServiceRestartsWhileInactiveOrUndecided",
     {{Act::Plug, "a"},
      {Act::Plug, "b"},
      {Act::Cycle, "", state(kSelect, "", 1, 0, "").listing(2)},
      {Act::StopService},
      {Act::Cycle, "", state(kUnavailable, "", 1, 0, "").listing(0)},
      {Act::StartService},
      {Act::Cycle, "", state(kSelect, "", 1, 0, "").listing(2)},
      {Act::Select, "a"},
      {Act::StopService},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").listing(0)},
      {Act::StartService},
      {Act::Cycle, "", state(kSelectedUnavailable, "a", 2, 0, "").listing(2)},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 1).contexts(3, 3, 1)}},
     3},

    // Where the service is not asked (WASAPI), a context is tried every
    // cycle of the outage.
    {"UnaskedServiceRestartsWhileStreaming",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::StopService},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").tried("a", 1, 1, 1).contexts(1, 1, 0)},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").contexts(2, 1, 0).asked(0)},
      {Act::Cycle, "", state(kUnavailable, "a", 2, 0, "").contexts(3, 1, 0)},
      {Act::StartService},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).contexts(4, 2, 1).asked(0)}},
     2, false},

    // WASAPI lists its endpoints while the audio service restarts, and says
    // so when one is opened: the same as a lost context. Any other failed
    // opening is not.
    {"OpeningSaysTheServiceIsAway",
     {{Act::Plug, "a"},
      {Act::FailInitServiceAway, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kUnavailable, "a", 1, 0, "").listing(1).tried("a", 1, 0, 0).contexts(1, 1, 0)},
      {Act::Cycle, "", state(kUnavailable, "a", 1, 0, "").tried("a", 2, 0, 0).contexts(2, 2, 0)},
      {Act::MendInit, "a"},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1).tried("a", 3, 1, 0).contexts(3, 3, 1)},
      {Act::FailInit, "a"},
      {Act::StopByItself, "a"},
      {Act::Cycle, "", state(kSelectedUnavailable, "a", 2, 0, "").contexts(3, 3, 1)},
      {Act::Cycle, "", state(kCannotOpen, "a", 2, 0, "").contexts(3, 3, 1)}},
     3, false},

    {"DeactivationClosesAtTheNextCycle",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::Deactivate, "", counters(2, 1)},
      {Act::Cycle, "", state(kSelectedUnavailable, "a", 2, 0, "").tried("a", 1, 1, 1)},
      {Act::Activate, "", counters(2, 0)},
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2)}}},

    {"DeactivationAndActivationBeforeTheNextCycle",
     {{Act::Plug, "a"},
      {Act::Activate},
      {Act::Cycle, "", state(kReceiving, "a", 1, 1, "a", 1)},
      {Act::Deactivate},
      {Act::Activate, "", counters(2, 1)},
      // The generation moved: closed (no increment) and reopened under 2.
      {Act::Cycle, "", state(kReceiving, "a", 2, 2, "a", 2).tried("a", 2, 2, 1)}}},
};

class DeviceManagerScript : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
        if (!GetParam().asked)
            world.unasked();
        rig = std::make_unique<Rig>(world, Pacing::Stepped);
        engine = &rig->engine();
        // The library starts and closes devices only while no stream
        // generation is published (the manager's own shutdown aside).
        world.onStarted([this](const std::string&) { observe(startedWithGeneration); });
        world.onUninit([this](const std::string&) { observe(closedWithGeneration); });
        rig->start();
    }

    void TearDown() override
    {
        destroy();
        world.onStarted(nullptr);
        world.onUninit(nullptr);
    }

    void destroy()
    {
        stopping = true;
        rig->destroy();
    }

    void observe(std::atomic<int>& violations)
    {
        if (!stopping && CaptureTestAccess::streamGeneration(*engine) != 0)
            ++violations;
    }

    void act(const Step& step)
    {
        switch (step.act) {
        case Act::Cycle:
            keepDelivering();
            ASSERT_FALSE(HasFatalFailure());
            rig->cycle();
            break;
        case Act::Plug: world.plug(lx4(step.arg)); break;
        case Act::Unplug: world.unplug(step.arg); break;
        case Act::Select: rig->select(step.arg); break;
        case Act::Activate: rig->activate(); break;
        case Act::Deactivate: rig->deactivate(); break;
        case Act::StopByItself: ASSERT_TRUE(world.stopByItself(step.arg)); break;
        case Act::GoQuiet: quiet.insert(step.arg); break;
        case Act::Speak: quiet.erase(step.arg); break;
        case Act::FailInit: world.failInit(step.arg, true); break;
        case Act::MendInit: world.failInit(step.arg, false); break;
        case Act::FailStart: world.failStart(step.arg, true); break;
        case Act::MendStart: world.failStart(step.arg, false); break;
        case Act::FailListing: world.failListing(true); break;
        case Act::MendListing: world.failListing(false); break;
        case Act::FailInitServiceAway: world.failInit(step.arg, true, MA_NOT_CONNECTED); break;
        case Act::StopService: world.stopService(); break;
        case Act::StartService: world.startService(); break;
        case Act::FailContext: world.failContext(true); break;
        case Act::MendContext: world.failContext(false); break;
        }
    }

    // A live device delivers all the time; here the open stream delivers
    // 10 ms before each cycle, and the engine has received it before the
    // cycle looks.
    void keepDelivering()
    {
        const std::string open = world.openDevice();
        if (open.empty())
            return;
        if (quiet.count(open) > 0) {
            // A whole cycle period (the rig's is 2 ms) passes in silence.
            std::this_thread::sleep_for(5ms);
            return;
        }
        const uint32_t before = CaptureTestAccess::deliveredFrames(*engine);
        if (!world.push(open, 480))
            return; // stopped or failing: nothing to deliver
        ASSERT_TRUE(eventually([&] { return CaptureTestAccess::deliveredFrames(*engine) != before; })) << open << " delivered nothing";
    }

    void check(const Expect& e)
    {
        if (e.status) {
            EXPECT_EQ(rig->status(), e.status);
        }
        if (e.selected) {
            EXPECT_EQ(rig->selected(), e.selected);
        }
        if (e.generation >= 0) {
            EXPECT_EQ(rig->generation(), uint32_t(e.generation));
        }
        if (e.streamGeneration >= 0) {
            EXPECT_EQ(rig->streamGeneration(), uint32_t(e.streamGeneration));
        }
        if (e.open) {
            EXPECT_EQ(world.openDevice(), e.open);
            if (*e.open != '\0') {
                EXPECT_TRUE(world.counters(e.open).started) << e.open << " is open but not started";
                if (e.session >= 0) {
                    EXPECT_EQ(world.openSession(e.open), uint32_t(e.session));
                }
            }
        }
        if (e.sources >= 0) {
            EXPECT_EQ(rig->view().sources.size(), size_t(e.sources));
        }
        if (e.device) {
            const DeviceCounters c = world.counters(e.device);
            EXPECT_EQ(c.initAttempts, e.initAttempts) << e.device;
            EXPECT_EQ(c.startAttempts, e.startAttempts) << e.device;
            EXPECT_EQ(c.uninits, e.uninits) << e.device;
        }
        const ContextCounters context = world.contextCounters();
        if (e.contextAttempts >= 0) {
            EXPECT_EQ(context.initAttempts, e.contextAttempts) << "context creations attempted";
            EXPECT_EQ(context.inits, e.contextInits) << "contexts created";
            EXPECT_EQ(context.live, e.liveContexts) << "contexts alive";
        }
        if (e.questions >= 0) {
            EXPECT_EQ(context.questions, e.questions) << "questions whether the service answers";
        }
    }

    SimulatedDevices world;
    std::unique_ptr<Rig> rig;
    Input::Capture* engine = nullptr;
    std::set<std::string> quiet;
    std::atomic<bool> stopping{false};
    std::atomic<int> startedWithGeneration{0};
    std::atomic<int> closedWithGeneration{0};
};

TEST_P(DeviceManagerScript, FollowsTheStateTable)
{
    ASSERT_FALSE(HasFatalFailure());
    // Before the first cycle ends nothing is published.
    EXPECT_EQ(rig->status(), "");
    EXPECT_TRUE(rig->view().sources.empty());

    const Scenario& scenario = GetParam();
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        act(scenario.steps[i]);
        ASSERT_FALSE(HasFatalFailure());
        check(scenario.steps[i].expect);
    }

    EXPECT_EQ(startedWithGeneration.load(), 0) << "a device started while a stream generation was published";
    EXPECT_EQ(closedWithGeneration.load(), 0) << "a device was closed while its stream generation was published";
    EXPECT_LE(world.maxOpenStreams(), 1);

    // Destruction closes whatever is open and releases the context.
    destroy();
    EXPECT_EQ(world.openStreams(), 0);
    const ContextCounters context = world.contextCounters();
    EXPECT_EQ(context.inits, scenario.contexts);
    EXPECT_EQ(context.uninits, scenario.contexts);
    EXPECT_EQ(context.live, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DeviceManagerScript, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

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
    // The stream generation is published last, once the stream has started.
    auto streaming = [&](const char* id) { return world.openDevice() == id && rig.streamGeneration() == rig.generation(); };
    ASSERT_TRUE(eventually([&] { return streaming("a"); }));
    const uint64_t listings = world.listings();

    // Only the selection change can end a wait of an hour.
    rig.select("b");
    ASSERT_TRUE(eventually([&] { return streaming("b") && rig.status() == kReceiving; }));
    EXPECT_EQ(world.listings(), listings + 1);
    EXPECT_EQ(world.counters("a").uninits, 1);
}

TEST(DeviceManager, SelectionChangeDuringACycleEndsThatCyclesWait)
{
    SimulatedDevices world;
    world.plug(lx4("a"));
    world.plug(lx4("b"));
    // Stepped with a wait of an hour: a cycle that waited out its period
    // would never reach the next listing, and cycle() would fail.
    Rig rig(world, Pacing::Stepped, kForever);
    rig.activate();
    rig.start();

    for (const char* id : {"b", "a", "b"}) {
        SCOPED_TRACE(id);
        rig.select(id); // while the cycle is listing
        rig.cycle();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(world.openDevice(), id);
        EXPECT_EQ(rig.status(), kReceiving);
        EXPECT_EQ(rig.streamGeneration(), rig.generation());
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
    EXPECT_EQ(rig.streamGeneration(), rig.generation());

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

TEST_F(SwitchingFromAToB, GenerationMovingDuringTheCycleDefersTheOpening)
{
    ASSERT_EQ(rig->generation(), 2u);

    // While the manager closes the old stream, the host deactivates and
    // activates again: the generation moves past the cycle's snapshot.
    std::atomic<bool> armed{true};
    world.onUninit([&](const std::string&) {
        if (armed.exchange(false)) {
            rig->deactivate();
            rig->activate();
        }
    });
    rig->select("b");
    rig->cycle();
    world.onUninit(nullptr);
    EXPECT_FALSE(armed.load());
    EXPECT_EQ(rig->generation(), 4u);
    EXPECT_EQ(rig->streamGeneration(), 0u);
    EXPECT_EQ(world.openDevice(), "");
    EXPECT_EQ(world.counters("b").initAttempts, 0);
    EXPECT_EQ(rig->status(), kSelectedUnavailable);

    rig->cycle();
    EXPECT_EQ(world.openDevice(), "b");
    EXPECT_EQ(rig->streamGeneration(), 4u);
    EXPECT_EQ(rig->status(), kReceiving);
}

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

TEST(DeviceManager, DestructionWithAStreamOpenClosesItAndReleasesTheContext)
{
    SimulatedDevices world;
    world.plug(lx4("a"));
    Rig rig(world, Pacing::Stepped);
    rig.activate();
    rig.start();
    rig.cycle();
    ASSERT_EQ(world.openDevice(), "a");
    // The stream is busy: it has delivered audio and its read now waits for more.
    ASSERT_TRUE(world.push("a", 4800));
    ASSERT_TRUE(eventually([&] { return world.counters("a").framesRead == 4800 && CaptureTestAccess::ring(rig.engine()).written() >= 4096; }));

    rig.destroy();
    const DeviceCounters a = world.counters("a");
    EXPECT_EQ(a.uninits, 1);
    EXPECT_EQ(a.open, 0);
    EXPECT_EQ(world.openStreams(), 0);
    const ContextCounters context = world.contextCounters();
    EXPECT_EQ(context.inits, 1);
    EXPECT_EQ(context.uninits, 1);
}

TEST(DeviceManager, DestructionRightAfterStartReleasesTheContext)
{
    SimulatedDevices world;
    world.plug(lx4("a"));
    Rig rig(world, Pacing::Free, kForever);
    rig.activate();
    rig.start();
    rig.destroy();
    const ContextCounters context = world.contextCounters();
    EXPECT_EQ(context.inits, 1);
    EXPECT_EQ(context.uninits, 1);
    EXPECT_EQ(world.openStreams(), 0);
    const DeviceCounters a = world.counters("a");
    EXPECT_EQ(a.inits, a.uninits);
}

// Stopping an instance while its service is away returns at once, whether
// the manager waits out a cycle of the outage or is asking the service, and
// releases nothing twice: the lost context went at the loss.
TEST(DeviceManager, DestructionWhileTheServiceIsAwayWaiting)
{
    SimulatedDevices world;
    world.plug(lx4("a"));
    Rig rig(world, Pacing::Free, kForever);
    rig.activate();
    rig.start();
    ASSERT_TRUE(eventually([&] { return rig.status() == kReceiving; }));
    world.stopService();
    // Only a selection change ends a wait of an hour: the next cycle finds
    // the service gone and waits again.
    rig.select("b");
    ASSERT_TRUE(eventually([&] { return rig.status() == kUnavailable; }));
    ASSERT_EQ(world.contextCounters().live, 0);

    rig.destroy();
    EXPECT_EQ(world.openStreams(), 0);
    const ContextCounters context = world.contextCounters();
    EXPECT_EQ(context.inits, 1);
    EXPECT_EQ(context.uninits, 1);
    EXPECT_EQ(context.questions, 0);
}

TEST(DeviceManager, DestructionWhileTheServiceIsAwayAsking)
{
    SimulatedDevices world;
    world.plug(lx4("a"));
    Rig rig(world, Pacing::Stepped);
    rig.activate();
    rig.start();
    rig.cycle();
    ASSERT_EQ(rig.status(), kReceiving);
    world.stopService();
    rig.cycle(); // the loss; the next cycle now asks the service, held at the gate
    ASSERT_EQ(rig.status(), kUnavailable);

    rig.destroy();
    EXPECT_EQ(world.openStreams(), 0);
    const ContextCounters context = world.contextCounters();
    EXPECT_EQ(context.inits, 1);
    EXPECT_EQ(context.uninits, 1);
    EXPECT_EQ(context.questions, 1);
    EXPECT_EQ(context.live, 0);
}

TEST(DeviceManager, DestructionDuringACycleFinishesThatCycleFirst)
{
    SimulatedDevices world;
    world.plug(lx4("a"));
    Rig rig(world, Pacing::Stepped, kForever);
    rig.activate();
    rig.start();
    // The first cycle is in progress (listing) when the stop is requested:
    // it still selects and opens the device, then the manager closes it.
    rig.destroy();
    const DeviceCounters a = world.counters("a");
    EXPECT_EQ(a.inits, 1);
    EXPECT_EQ(a.uninits, 1);
    EXPECT_EQ(world.listings(), 1u);
    EXPECT_EQ(world.contextCounters().live, 0);
}

} // namespace
} // namespace lx4test
