// Streams that deliver in bursts, and the levels the renderer works to for
// them. A sound server running long cycles hands the stream a whole cycle at
// once; with a target below one cycle the ring would run dry between cycles.
// What the renderer makes of the bursts is judged by what a listener gets:
// no gap, a fill that holds the burst and not much more, the block's own
// levels for a stream that delivers in device periods whatever it went
// through.
#include "RenderRig.hpp"
#include "StreamSimulation.hpp"

#include "FillLevels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace DISTRHO {
namespace render_test {
namespace {

// ---------------------------------------------------------------------------
// A stream in the rhythm of a long server cycle: a whole cycle at once, then
// nothing for the cycle's time, against a host in small blocks, each cycle
// late by up to a quarter of a cycle (a busy machine). From the stream's
// start the renderer learns the burst, starts again at most once, and from
// one second on plays without running dry, its fill's low point at least a
// quarter of a burst.

struct CycleCase {
    double hostRate;
    uint32_t block;
    uint32_t quantum; // the server's cycle at 48000 Hz
};

void PrintTo(const CycleCase& c, std::ostream* out) { *out << c.quantum; }

class ServerCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ServerCycle, PlaysWithoutRunningDryFromTheFirstSecond)
{
    const CycleCase c = GetParam();
    Rig rig;
    rig.openAndSynchronise(c.hostRate);
    const double cycleFrames = c.quantum * kSourceRate / 48000.0; // source frames per server cycle
    const double blockSeconds = c.block / c.hostRate;
    const double cycleSeconds = c.quantum / 48000.0;
    uint32_t lateness = 12345; // a small generator of each cycle's lateness
    auto latenessSeconds = [&] {
        lateness = lateness * 1103515245u + 12345u;
        return cycleSeconds / 4.0 * static_cast<double>((lateness >> 8) % 1000) / 1000.0;
    };
    double nextCycle = 0.0;
    double nextDelivery = latenessSeconds();
    double owed = 0.0; // source frames of the current cycle not yet delivered
    int stops = 0, dryBlocks = 0, silentBlocks = 0;
    uint32_t lowestFill = kRingFrames;
    const int blocks = static_cast<int>(20.0 / blockSeconds); // 20 s
    const int settled = static_cast<int>(1.0 / blockSeconds);
    for (int b = 0; b < blocks; ++b) {
        const double now = b * blockSeconds;
        // miniaudio hands a cycle over in 128-frame callbacks and keeps the rest.
        while (nextDelivery <= now) {
            owed += cycleFrames;
            while (owed >= 128.0) {
                rig.feed(128);
                owed -= 128.0;
            }
            nextCycle += cycleSeconds;
            nextDelivery = std::max(nextDelivery, nextCycle + latenessSeconds());
        }
        const bool wasPrimed = CaptureTestAccess::playing(rig.capture());
        if (b >= settled && wasPrimed)
            lowestFill = std::min(lowestFill, rig.fill());
        rig.render(c.block, c.hostRate);
        stops += wasPrimed && !CaptureTestAccess::playing(rig.capture());
        if (b >= settled) {
            if (wasPrimed && !CaptureTestAccess::playing(rig.capture()))
                ++dryBlocks;
            if (rig.left[c.block - 1] == 0.0f)
                ++silentBlocks;
        }
    }
    EXPECT_EQ(dryBlocks, 0);
    EXPECT_EQ(silentBlocks, 0);
    EXPECT_LE(stops, 2) << "more than one start again after running dry once";
    const uint32_t burst = CaptureTestAccess::largestBurst(rig.capture());
    EXPECT_GT(burst, static_cast<uint32_t>(cycleFrames) - 128);
    EXPECT_GE(lowestFill, burst / 4) << "the fill came within a quarter burst of running dry";
}

INSTANTIATE_TEST_SUITE_P(Quanta, ServerCycle,
                         ::testing::Values(CycleCase{48000.0, 256, 256}, CycleCase{48000.0, 256, 1024},
                                           CycleCase{48000.0, 256, 2048}, CycleCase{44100.0, 64, 2048},
                                           CycleCase{96000.0, 512, 4096}),
                         [](const ::testing::TestParamInfo<CycleCase>& info) {
                             return std::to_string(static_cast<long>(info.param.hostRate)) + "Hz_" +
                                    std::to_string(info.param.block) + "_quantum" + std::to_string(info.param.quantum);
                         });

// ---------------------------------------------------------------------------
// A stream in device periods whose deliveries now and then stall for a few
// milliseconds, after which what the device owes arrives at once: the first
// stall runs the ring dry; the target then grows by what the blocks wanted
// until the ring held a block again, so the same stall later makes no
// second gap. A new stream starts from the plain levels.

struct LateCase {
    const char* name;
    double hostRate;
    uint32_t block;
    double stallMilliseconds;
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LateDelivery : public ::testing::TestWithParam<LateCase> {
protected:
    // Plays `seconds` of 128-frame periods from a device on time but for a
    // stall at each whole odd second. Returns the seconds at which the ring
    // ran dry.
    std::vector<double> play(Rig& rig, const LateCase& c, double seconds)
    {
        const double blockSeconds = c.block / c.hostRate;
        const double periodSeconds = 128.0 / kSourceRate;
        const double stall = c.stallMilliseconds / 1000.0;
        double nextPeriod = 0.0;
        std::vector<double> dry;
        for (uint64_t b = 0; b * blockSeconds < seconds; ++b) {
            const double now = b * blockSeconds;
            const double sinceStall = now - (2.0 * std::floor((now - 1.0) / 2.0) + 1.0);
            const bool stalled = now >= 1.0 && sinceStall < stall;
            for (; !stalled && nextPeriod <= now; nextPeriod += periodSeconds)
                rig.feed(128);
            const bool wasPlaying = CaptureTestAccess::playing(rig.capture());
            rig.render(c.block, c.hostRate);
            if (wasPlaying && !CaptureTestAccess::playing(rig.capture()))
                dry.push_back(now);
        }
        return dry;
    }
};

TEST_P(LateDelivery, TheSameStallMakesNoSecondGap)
{
    const LateCase& c = GetParam();
    Rig rig;
    rig.openAndSynchronise(c.hostRate);
    const std::vector<double> dry = play(rig, c, 8.0); // stalls at 1, 3, 5 and 7 s
    ASSERT_EQ(dry.size(), 1u) << "first at " << (dry.empty() ? 0.0 : dry.front()) << " s, last at "
                              << (dry.empty() ? 0.0 : dry.back()) << " s";
    EXPECT_NEAR(dry.front(), 1.0, 0.05);
    const uint32_t allowance = CaptureTestAccess::lateAllowance(rig.capture());
    // What the stall took beyond what the ring held, in whole blocks: more
    // than nothing, less than the stall and a block.
    const double blockReads = std::ceil(kSourceRate / c.hostRate * c.block) + 1;
    EXPECT_GT(allowance, 0u);
    EXPECT_LE(allowance, c.stallMilliseconds / 1000.0 * kSourceRate + blockReads);

    // A stream opened anew starts from the plain levels: at the block's own
    // target, not one frame later.
    CaptureTestAccess::closeStream(rig.capture());
    rig.render(c.block, c.hostRate);
    rig.openAndSynchronise(c.hostRate);
    EXPECT_EQ(CaptureTestAccess::lateAllowance(rig.capture()), 0u);
    rig.feed(targetFor(c.block, c.hostRate) - 1);
    rig.render(c.block, c.hostRate);
    EXPECT_FALSE(rig.playing());
    rig.feed(1);
    rig.render(c.block, c.hostRate);
    EXPECT_TRUE(rig.playing());
}

INSTANTIATE_TEST_SUITE_P(Settings, LateDelivery,
                         ::testing::Values(LateCase{"At48000_256_Stall12ms", 48000.0, 256, 12.0},
                                           LateCase{"At48000_256_Stall20ms", 48000.0, 256, 20.0},
                                           LateCase{"At96000_1024_Stall20ms", 96000.0, 1024, 20.0},
                                           LateCase{"At44100_64_Stall20ms", 44100.0, 64, 20.0}),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// A device that stops for longer than any cycle comes late: the allowance
// stops at its bound.
TEST(LateDelivery, AnOutageRaisesTheTargetNoMoreThanItsBound)
{
    Rig rig;
    rig.openAndSynchronise(48000.0);
    for (int b = 0; b < 200; ++b) {
        rig.feed(b < 100 || b >= 150 ? 256 : 0); // half a second without a frame
        rig.render(256, 48000.0);
    }
    EXPECT_EQ(CaptureTestAccess::lateAllowance(rig.capture()), kMostLateAllowance);
    EXPECT_LE(CaptureTestAccess::levels(rig.capture(), 256, 48000.0).startLevel, targetFor(256, 48000.0) + kMostLateAllowance);
}

// ---------------------------------------------------------------------------
// A stream in device periods gets the block's own levels, whatever it went
// through: frames that piled up while the renderer waited, a host that
// paused until the ring was full, frames that came while the plug-in was
// switched off, a null buffer from the library, a stream before it that
// delivered whole server cycles. None of those is a burst of the stream;
// counted as one, it would raise the latency for the rest of the stream.

// A device delivering 128-frame periods, on time, to a host in blocks.
struct PeriodDevice {
    double hostRate = 48000.0;
    uint32_t block = 256;
    double owed = 0.0;
    int gaps = 0; // blocks not played in full once playing
    uint32_t fillAtCall = 0; // the fill the last block met

    // The periods that fell due during one block, then the block.
    void play(Rig& rig)
    {
        for (owed += kSourceRate / hostRate * block; owed >= kPeriod; owed -= kPeriod)
            rig.feed(kPeriod);
        const bool wasPlaying = rig.playing();
        fillAtCall = rig.fill();
        rig.render(block, hostRate);
        gaps += wasPlaying && rig.left[block - 1] == 0.0f;
    }
    void play(Rig& rig, double seconds)
    {
        for (double t = 0.0; t < seconds; t += block / hostRate)
            play(rig);
    }
};

struct PeriodCase {
    const char* name;
    // What the stream goes through between a second of playing and four more.
    std::function<void(Rig&, PeriodDevice&)> meanwhile;
};

void PrintTo(const PeriodCase& c, std::ostream* out) { *out << c.name; }

// The manager's cycle after the selection changed or the plug-in came back
// on: it closes the old stream (the change moved the generation already) and
// starts the wanted one under the generation it took.
void reopen(Input::Capture& engine)
{
    const uint32_t snapshot = CaptureTestAccess::generation(engine);
    CaptureTestAccess::streamClosing(engine, snapshot);
    CaptureTestAccess::streamStarting(engine, snapshot);
    CaptureTestAccess::streamStarted(engine, snapshot);
}

const PeriodCase kPeriodCases[] = {
    {"NothingButPeriods", [](Rig&, PeriodDevice&) {}},
    {"FramesPiledUpWhileItWaited",
     [](Rig& rig, PeriodDevice& device) {
         rig.capture().deactivate();
         rig.render(device.block, device.hostRate);
         rig.capture().activate();
         reopen(rig.capture());
         rig.feed(2000); // before the first block that plays
     }},
    {"AHostThatPausedUntilTheRingWasFull",
     [](Rig& rig, PeriodDevice&) {
         for (int period = 0; period < 300; ++period)
             rig.feed(kPeriod);
         ASSERT_EQ(rig.fill(), kRingFrames);
     }},
    {"FramesThatCameWhileSwitchedOff",
     [](Rig& rig, PeriodDevice& device) {
         rig.capture().deactivate();
         rig.feed(1500);
         rig.render(device.block, device.hostRate);
         rig.capture().activate();
         reopen(rig.capture());
     }},
    {"ANullBufferFromTheLibrary",
     [](Rig& rig, PeriodDevice&) {
         const uint32_t delivered = CaptureTestAccess::deliveredFrames(rig.capture());
         const uint32_t written = rig.ring().written();
         Input::Capture::receive(rig.fakeDevice(), nullptr, nullptr, 4096);
         EXPECT_EQ(CaptureTestAccess::deliveredFrames(rig.capture()), delivered);
         EXPECT_EQ(rig.ring().written(), written);
     }},
    {"AStreamBeforeItInServerCycles",
     [](Rig& rig, PeriodDevice& device) {
         // Two seconds of 2048-frame cycles at 48000 Hz: 1792 or 1920
         // frames every 42.7 ms, which raise the levels of that stream.
         double owed = 0.0;
         for (double t = 0.0; t < 2.0; t += device.block / device.hostRate) {
             if (std::fmod(t, 2048.0 / 48000.0) < device.block / device.hostRate)
                 for (owed += 2048.0 * kSourceRate / 48000.0; owed >= kPeriod; owed -= kPeriod)
                     rig.feed(kPeriod);
             rig.render(device.block, device.hostRate);
         }
         ASSERT_GT(CaptureTestAccess::levels(rig.capture(), device.block, device.hostRate).target, 1800u);
         // Another LX-4, delivering in periods.
         rig.capture().select("another LX-4");
         reopen(rig.capture());
         rig.render(device.block, device.hostRate);
         // It starts at the block's own target, not one frame later.
         rig.feed(targetFor(device.block, device.hostRate) - 1);
         rig.render(device.block, device.hostRate);
         EXPECT_FALSE(rig.playing());
     }},
};

class PeriodStream : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(PeriodStream, KeepsTheBlocksOwnLevels)
{
    const PeriodCase& c = GetParam();
    PeriodDevice device;
    Rig rig;
    rig.openAndSynchronise(device.hostRate);
    device.play(rig, 1.0);
    c.meanwhile(rig, device);
    ASSERT_FALSE(HasFatalFailure());
    device.gaps = 0;
    device.play(rig, 4.0);

    const uint32_t target = targetFor(device.block, device.hostRate);
    const FillLevels levels = CaptureTestAccess::levels(rig.capture(), device.block, device.hostRate);
    EXPECT_EQ(levels.target, target);
    EXPECT_EQ(levels.startLevel, target);
    EXPECT_EQ(levels.overfillMargin, kOverfillMargin);
    EXPECT_EQ(device.gaps, 0);
    // And the fill stands there, once the trim has drained what a start
    // above the target brought: over the last half second, its mean at the
    // start of each block is the target within half a period.
    double sum = 0.0;
    int blocks = 0;
    for (; blocks < 94; ++blocks) {
        device.play(rig);
        sum += device.fillAtCall;
    }
    EXPECT_NEAR(sum / blocks, target, kPeriod / 2.0);
}

INSTANTIATE_TEST_SUITE_P(Histories, PeriodStream, ::testing::ValuesIn(kPeriodCases),
                         [](const ::testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

// One delivery far larger than any server cycle (a library that handed
// over its whole record buffer) raises the levels by a bounded amount.
TEST(LargestBurst, CountsAtMost8192Frames)
{
    PeriodDevice device;
    Rig rig;
    rig.openAndSynchronise(device.hostRate);
    device.play(rig, 1.0);
    rig.feed(10000);
    device.play(rig, 1.0);
    const FillLevels levels = CaptureTestAccess::levels(rig.capture(), device.block, device.hostRate);
    EXPECT_GE(levels.target, 8192u);
    EXPECT_LE(levels.target, 8192u + kPeriod);
}

// What the late allowance adds: the frames the blocks wanted from the one
// that ran the ring dry until the ring held what a block reads again. A
// device that stops for a few blocks and then goes on in its periods,
// without handing over what it owed, refills the ring a period at a time;
// each block meanwhile wanted what one block reads (what it consumes,
// ceil(44100 / rate x frames), and the frame after), and the allowance
// holds that many, and at most the shortfall of the block that ran dry
// more.
TEST(LateDelivery, TheAllowanceIsWhatTheBlocksLacked)
{
    for (const PeriodDevice setting : {PeriodDevice{48000.0, 256}, PeriodDevice{96000.0, 1024}}) {
        SCOPED_TRACE(std::to_string(static_cast<long>(setting.hostRate)) + " Hz, " + std::to_string(setting.block));
        PeriodDevice device = setting;
        Rig rig;
        rig.openAndSynchronise(device.hostRate);
        device.play(rig, 1.0);
        for (int b = 0; b < 20 && rig.playing(); ++b)
            rig.render(device.block, device.hostRate);
        ASSERT_FALSE(rig.playing());
        ASSERT_EQ(CaptureTestAccess::lateAllowance(rig.capture()), 0u);

        const uint32_t wanted = static_cast<uint32_t>(std::ceil(kSourceRate / device.hostRate * device.block)) + 1;
        uint32_t lacking = 0;
        for (int b = 0; b < 2; ++b, ++lacking)
            rig.render(device.block, device.hostRate);
        device.owed = 0.0;
        int trickling = 0;
        for (int b = 0; b < 20; ++b) {
            device.play(rig);
            if (device.fillAtCall >= wanted)
                break;
            ++lacking;
            ++trickling;
        }
        ASSERT_GT(trickling, 0) << "the ring never held part of a block";
        const uint32_t allowance = CaptureTestAccess::lateAllowance(rig.capture());
        EXPECT_GE(allowance, lacking * wanted);
        EXPECT_LE(allowance, (lacking + 1) * wanted);
    }
}

// ---------------------------------------------------------------------------
// The levels themselves, over host settings, bursts, kernels and late
// allowances: what a stream's bursts, a wider kernel and late deliveries
// may do to them, whatever the exact amounts.

TEST(FillLevels, HoldTheBurstAndLittleMore)
{
    const double rates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    const uint32_t blocks[] = {1, 64, 256, 1000, 2048, 4096};
    int raised = 0;
    for (double rate : rates) {
        for (uint32_t block : blocks) {
            SCOPED_TRACE(std::to_string(static_cast<long>(rate)) + " Hz, " + std::to_string(block) + " frames");
            const uint32_t own = targetFor(block, rate);
            const uint32_t blockAndPeriod = static_cast<uint32_t>(std::ceil(kSourceRate / rate * block)) + kPeriod;
            uint32_t lastTarget = 0;
            for (uint32_t burst = 0; burst <= 8192; burst += 37) {
                const FillLevels plain = fillLevelsFor(block, rate, burst, 2, 0);
                // Bursts up to a block and a period are the stream's periods.
                if (burst <= blockAndPeriod) {
                    ASSERT_EQ(plain.target, own) << "burst " << burst;
                    ASSERT_EQ(plain.startLevel, own) << "burst " << burst;
                    ASSERT_EQ(plain.overfillMargin, kOverfillMargin) << "burst " << burst;
                    ASSERT_FALSE(plain.raised) << "burst " << burst;
                }
                ASSERT_EQ(plain.raised, plain.target > own) << "burst " << burst;
                raised += plain.raised;
                // Holds the burst, and at most a period more; where a block
                // reads more than half a burst, the sawtooth's low point
                // half a burst below the target still holds a block's reads.
                const uint32_t reads = static_cast<uint32_t>(std::ceil(kSourceRate / rate * block));
                ASSERT_GE(plain.target, std::max(own, burst)) << "burst " << burst;
                if (plain.raised) {
                    ASSERT_GE(plain.target - burst / 2, reads + kPeriod / 2) << "burst " << burst;
                }
                ASSERT_LE(plain.target, std::max({own, burst + kPeriod, burst / 2 + reads + kPeriod})) << "burst " << burst;
                ASSERT_GE(plain.target, lastTarget) << "a larger burst lowered the target, burst " << burst;
                lastTarget = plain.target;
                // Starts at the target, or at most a burst above it; where
                // the bursts raised the target, a fill a burst above the
                // start level (the next burst came early) is not overfilled.
                ASSERT_GE(plain.startLevel, plain.target) << "burst " << burst;
                ASSERT_LE(plain.startLevel, plain.target + burst) << "burst " << burst;
                ASSERT_GE(plain.overfillMargin, kOverfillMargin) << "burst " << burst;
                if (plain.raised) {
                    ASSERT_GE(plain.target + plain.overfillMargin, plain.startLevel + burst) << "burst " << burst;
                }
                // A wider kernel and the late allowance add to every level
                // what they need.
                for (uint32_t span : {2u, 84u}) {
                    for (uint32_t allowance : {0u, 37u, kMostLateAllowance}) {
                        const FillLevels levels = fillLevelsFor(block, rate, burst, span, allowance);
                        const uint32_t added = span - 2 + allowance;
                        ASSERT_EQ(levels.target, plain.target + added) << "burst " << burst << ", span " << span << ", allowance " << allowance;
                        ASSERT_EQ(levels.startLevel, plain.startLevel + added) << "burst " << burst << ", span " << span << ", allowance " << allowance;
                        ASSERT_EQ(levels.overfillMargin, plain.overfillMargin) << "burst " << burst << ", span " << span << ", allowance " << allowance;
                        ASSERT_EQ(levels.raised, plain.raised);
                    }
                }
            }
        }
    }
    EXPECT_GT(raised, 0);
}

// ---------------------------------------------------------------------------
// When a renderer that started before the stream's bursts were known starts
// again, and when it must not: the gap it makes belongs to the very start of
// a stream that needs it (within its first half second, where a host that
// calls late cannot be told from a stream in long cycles), never to one
// whose fill is high enough already, to a stream in periods, or to a host
// that called late once later on.

struct NoGapCase {
    const char* name;
    HostSetting host;
    DeliverySetting delivery;
    std::function<void(Simulation&)> meanwhile;
    double from; // seconds of playing after which no block may miss a sample
};

void PrintTo(const NoGapCase& c, std::ostream* out) { *out << c.name; }

const NoGapCase kNoGapCases[] = {
    // Server cycles, and a first delivery above the start level the cycles
    // will call for: playing goes on from the start.
    {"ABacklogAboveTheLaterStartLevel", {48000.0, 256}, {1024, 0.0, 0.0, 2000}, [](Simulation&) {}, 0.0},
    // Periods, whose bursts raise nothing, and a host late by 30 ms after
    // half a second: what piled up raises the levels, but playing goes on.
    {"PeriodsAndAHostLateAfterHalfASecond", {48000.0, 256}, {0, 0.0, 0.0, 0}, [](Simulation& sim) { sim.lateCall(1.0, 0.03); }, 0.0},
    // Cycles, measured, and a host late by 40 ms later on.
    {"CyclesAndAHostLateLater", {48000.0, 256}, {1024, 0.0, 0.0, 0}, [](Simulation& sim) { sim.lateCall(2.0, 0.04); }, 0.5},
    // Cycles of two sizes in turn: the target holds the larger one.
    {"CyclesOfTwoSizesInTurn", {48000.0, 256}, {2048, 0.0, 0.0, 0, 512}, [](Simulation&) {}, 0.5},
    {"CyclesOfTwoSizesInTurnAt96000", {96000.0, 128}, {1024, 0.0, 0.0, 0, 256}, [](Simulation&) {}, 0.5},
};

class StartingAgain : public ::testing::TestWithParam<NoGapCase> {};

TEST_P(StartingAgain, LeavesNoGapWhereNoneIsNeeded)
{
    const NoGapCase& c = GetParam();
    Simulation sim(c.host, c.delivery, 11);
    c.meanwhile(sim);
    sim.run(6.0);
    ASSERT_EQ(sim.failureCount(), 0u) << sim.summary();
    double firstPlayed = -1.0;
    int gaps = 0;
    for (const Simulation::Call& call : sim.calls()) {
        if (call.played && firstPlayed < 0.0)
            firstPlayed = call.time;
        if (firstPlayed >= 0.0 && call.time - firstPlayed >= c.from && !call.full) {
            ++gaps;
            ADD_FAILURE() << "a gap at " << call.time << " s" << (call.restarted ? ", started again" : ", ran dry");
        }
    }
    EXPECT_GE(firstPlayed, 0.0);
    EXPECT_EQ(gaps, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, StartingAgain, ::testing::ValuesIn(kNoGapCases),
                         [](const ::testing::TestParamInfo<NoGapCase>& info) { return std::string(info.param.name); });

// A stream in server cycles starts at its start level, what the burst that
// reached it brought beyond it skipped, so that the fill's middle stands at
// the target from the first cycle: the trim of a device on the host's clock
// has nothing to drain and stays within the ripple the sawtooth leaves
// (some 450 ppm at most); started from everything the burst brought, it
// would hold the tone sharp by 800 to 1500 ppm for seconds.
struct CycleStart {
    HostSetting host;
    uint32_t quantum;
};

void PrintTo(const CycleStart& c, std::ostream* out) { *out << c.quantum << " at " << c.host.rate << " Hz / " << c.host.block; }

class CyclesFromTheirStart : public ::testing::TestWithParam<CycleStart> {};

TEST_P(CyclesFromTheirStart, HoldTheTrimNearZero)
{
    const CycleStart& c = GetParam();
    Simulation sim(c.host, DeliverySetting{c.quantum, 0.0, 0.0, 0}, 11);
    sim.run(6.0);
    ASSERT_EQ(sim.failureCount(), 0u) << sim.summary();
    double most = 0.0;
    for (const Simulation::Call& call : sim.calls())
        most = std::max(most, std::fabs(call.trim));
    EXPECT_LE(most, 600e-6);
    EXPECT_GT(sim.calls().back().target, targetFor(c.host.block, c.host.rate)) << "the cycles did not raise the target";
}

INSTANTIATE_TEST_SUITE_P(Cycles, CyclesFromTheirStart,
                         ::testing::Values(CycleStart{{48000.0, 256}, 1024}, CycleStart{{44100.0, 64}, 1024},
                                           CycleStart{{96000.0, 128}, 1024}, CycleStart{{88200.0, 333}, 1024},
                                           CycleStart{{48000.0, 256}, 2048}, CycleStart{{44100.0, 64}, 2048},
                                           CycleStart{{96000.0, 128}, 2048}, CycleStart{{88200.0, 333}, 2048}),
                         [](const ::testing::TestParamInfo<CycleStart>& info) {
                             return std::to_string(static_cast<long>(info.param.host.rate)) + "Hz_" + std::to_string(info.param.host.block) +
                                    "_quantum" + std::to_string(info.param.quantum);
                         });

} // namespace
} // namespace render_test
} // namespace DISTRHO
