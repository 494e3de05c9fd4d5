// The capture path under concurrent load: devices feeding frames tagged with
// their stream (and now and then going quiet), a renderer at changing rates
// and block sizes, selection changes, activation changes and devices coming
// and going, all at once.
// Built under ThreadSanitizer this is the engine's race check; in every build
// it checks that no stale frame is played and that the ring never overfills.
#include "EngineRig.hpp"
#include "PlaybackChecker.hpp"

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace lx4test {
namespace {

using namespace std::chrono_literals;

struct Block {
    explicit Block(uint32_t frames) : left(frames), right(frames) {}
    float* outputs[2] = {nullptr, nullptr};
    std::vector<float> left, right;
    float** channels()
    {
        outputs[0] = left.data();
        outputs[1] = right.data();
        return outputs;
    }
};

// ---- the checker on a deterministic switch ------------------------------------
//
// The renderer plays device a, the selection moves to b, a is closed while b
// cannot be opened yet, then b opens. With the engine as it is, the checker
// sees only b after the switch. A renderer that forgets to discard the ring
// at its resynchronisations, and where b's frames begin (emulated here by
// putting readIndex back after each one, and the stream's start out of
// sight), plays a's leftover frames once b's stream is valid, and the
// checker must catch it.

class StaleFrameCheck : public ::testing::TestWithParam<bool> {};

TEST_P(StaleFrameCheck, SeesLeftoverFramesOfAClosedStreamOnlyWhenTheRingIsNotDiscarded)
{
    const bool forgetfulRenderer = GetParam();
    SimulatedDevices world;
    world.plug(sessionTagged("a", ma_format_s16));
    world.plug(sessionTagged("b", ma_format_f32));
    Rig rig(world, Pacing::Stepped);
    Input::Capture& engine = rig.engine();
    PlaybackChecker checker(world, engine);
    Block block(256);

    auto play = [&] {
        const uint32_t readBefore = CaptureTestAccess::ring(engine).read();
        checker.render(block.channels(), 256, 44100.0);
        const bool silent = std::all_of(block.left.begin(), block.left.end(), [](float s) { return s == 0.0f; });
        if (forgetfulRenderer && silent && !CaptureTestAccess::playing(engine) && CaptureTestAccess::ring(engine).read() != readBefore)
            CaptureTestAccess::ring(engine).release(readBefore);
    };
    auto waitForFrames = [&](uint32_t frames) {
        ASSERT_TRUE(eventually([&] { return CaptureTestAccess::ring(engine).written() == frames; })) << CaptureTestAccess::ring(engine).written();
    };

    rig.select("a");
    rig.activate();
    rig.start();
    rig.cycle();
    ASSERT_EQ(world.openSession("a"), 1u);
    play(); // synchronises to the stream of a
    ASSERT_TRUE(world.push("a", 1024));
    waitForFrames(kLeadingSilence + 1024);
    play();
    play();
    ASSERT_TRUE(CaptureTestAccess::playing(engine));
    ASSERT_EQ(checker.sessionsPlayed(), std::set<long>{1});
    ASSERT_GE(CaptureTestAccess::ring(engine).written() - CaptureTestAccess::ring(engine).read(), 256u) << "a's frames must be left in the ring";

    world.failInit("b", true);
    rig.select("b");
    play();     // the generation moved
    rig.cycle(); // a closed, b cannot be opened
    ASSERT_EQ(world.lastClosedSession(), 1u);
    ASSERT_EQ(world.openDevice(), "");
    play();     // held silent by streamGeneration 0, after a's close
    world.failInit("b", false);
    rig.cycle();
    ASSERT_EQ(world.openSession("b"), 2u);
    if (forgetfulRenderer)
        CaptureTestAccess::forgetStreamStart(engine);
    ASSERT_TRUE(world.push("b", 768));
    waitForFrames(2 * kLeadingSilence + 1024 + 768);
    for (int i = 0; i < 4; ++i)
        play();

    EXPECT_EQ(checker.staleBound(), 1u);
    if (forgetfulRenderer) {
        EXPECT_GT(checker.violations(), 0u) << checker.summary();
        EXPECT_TRUE(checker.sessionsPlayed().count(1) > 0 && checker.sessionsPlayed().count(2) > 0);
    } else {
        EXPECT_EQ(checker.violations(), 0u) << checker.summary();
        EXPECT_EQ(checker.sessionsPlayed(), (std::set<long>{1, 2}));
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, StaleFrameCheck, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Forgetful" : "AsBuilt"; });

// ---- everything at once ----------------------------------------------------

struct HostSetting {
    double rate;
    uint32_t frames;
};

constexpr HostSetting kHostSettings[] = {{44100.0, 512}, {48000.0, 256}, {96000.0, 1024}, {22050.0, 64},
                                         {192000.0, 128}, {8000.0, 32},   {88200.0, 2048}};

TEST(CaptureStress, NoStaleFrameIsPlayedAndTheRingNeverOverfills)
{
    const std::vector<std::string> ids = {"a", "b", "c"};
    SimulatedDevices world;
    world.plug(sessionTagged("a", ma_format_s16));
    world.plug(sessionTagged("b", ma_format_f32));
    world.plug(sessionTagged("c", ma_format_s16));
    Rig rig(world, Pacing::Free, 3ms);
    Input::Capture& engine = rig.engine();
    rig.select("a");
    rig.activate();
    rig.start();

    // The renderer decides when the run ends: after 2500 calls or about a
    // second and a half, once the run has played audio and seen a stream
    // closed; on a machine too slow for that, after ten seconds at most.
    std::atomic<bool> stop{false};
    auto running = [&] { return !stop.load(); };
    const auto start = std::chrono::steady_clock::now();
    auto enough = [&](const PlaybackChecker& checker, uint32_t calls) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= 10s)
            return true;
        const bool covered = checker.playedBlocks() > 0 && checker.resyncs() > 1 && world.lastClosedSession() > 0;
        return covered && (calls >= 2500 || elapsed >= 1500ms);
    };

    PlaybackChecker checker(world, engine);
    std::thread renderer([&] {
        Block block(2048);
        for (uint32_t call = 0; !enough(checker, call); ++call) {
            const HostSetting& setting = kHostSettings[(call / 50) % (sizeof(kHostSettings) / sizeof(kHostSettings[0]))];
            checker.render(block.channels(), setting.frames, setting.rate);
            // Now and then the host stops calling for a while: the ring fills
            // up and the renderer skips ahead afterwards.
            std::this_thread::sleep_for(call % 400 == 399 ? 30ms : 200us);
        }
        stop = true;
    });

    std::thread feeder([&] {
        std::mt19937 random(1);
        while (running()) {
            const std::string id = world.openDevice();
            if (!id.empty())
                world.push(id, random() % 8 == 0 ? 4096 : 384);
            // Now and then the open stream goes quiet for a few cycles while
            // it stays started: the manager closes and reopens it.
            std::this_thread::sleep_for(random() % 64 == 0 ? 15ms : 1ms);
        }
    });

    std::thread selector([&] {
        std::mt19937 random(2);
        while (running()) {
            const unsigned choice = random() % 10;
            if (choice < 7) {
                rig.select(choice < 6 ? ids[choice % 3] : "");
            } else if (choice == 7) {
                rig.deactivate();
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
                rig.activate();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 25));
        }
    });

    std::thread plugger([&] {
        std::mt19937 random(3);
        while (running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15 + random() % 30));
            const std::string& id = ids[random() % 3];
            if (random() % 3 == 0) {
                world.stopByItself(id, false);
            } else {
                world.unplug(id);
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 10));
                world.plug(sessionTagged(id, id == "b" ? ma_format_f32 : ma_format_s16));
            }
        }
    });

    renderer.join();
    feeder.join();
    selector.join();
    plugger.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const uint32_t sessions = world.sessions();
    rig.destroy();
    const std::string run = checker.summary() + "\n  " + std::to_string(sessions) + " sessions in " + std::to_string(took.count()) + " ms";

    EXPECT_EQ(checker.violations(), 0u) << run;
    // The run exercised what it is meant to.
    EXPECT_GT(checker.playedBlocks(), 0u) << run;
    EXPECT_GT(checker.resyncs(), 1u) << run;
    EXPECT_GE(sessions, 2u) << run;
    EXPECT_LE(world.maxOpenStreams(), 1) << "two device streams were open at once";
    EXPECT_EQ(world.openStreams(), 0);
    EXPECT_EQ(world.contextCounters().live, 0);
}

} // namespace
} // namespace lx4test
