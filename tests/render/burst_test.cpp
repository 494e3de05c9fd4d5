// Streams that deliver in bursts: what the capture side counts as the
// largest burst, and how that raises the renderer's fill target and its
// skip-ahead threshold. A sound server running long cycles hands the stream
// a whole cycle at once; with a target below one cycle the ring would run dry
// between cycles.
#include "RenderRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

namespace DISTRHO {
namespace render_test {
namespace {

constexpr uint32_t kLargestBurst = 8192;

// ---------------------------------------------------------------------------
// What counts as a burst: the frames delivered between two render calls that
// both come after the renderer has played since its last resynchronisation,
// without the ring running full in between.

struct MeasureCase {
    const char* name;
    std::function<void(Rig&)> run;
    uint32_t largestBurst;
};

void PrintTo(const MeasureCase& c, std::ostream* out) { *out << c.name; }

// A synchronised renderer playing 48000 Hz / 256-frame blocks.
void playing(Rig& rig)
{
    rig.openAndSynchronise(48000.0);
    rig.feed(600);
    rig.render(256, 48000.0);
    ASSERT_TRUE(CaptureTestAccess::playing(rig.capture()));
}

void block(Rig& rig) { rig.render(256, 48000.0); }

const MeasureCase kMeasures[] = {
    {"BetweenTwoPlayingBlocks",
     [](Rig& rig) {
         playing(rig);
         rig.feed(1000);
         block(rig);
         rig.feed(1); // the next delivery closes the burst before it
     },
     1000},
    {"DeliveriesBetweenTwoBlocksAddUp",
     [](Rig& rig) {
         playing(rig);
         for (int period = 0; period < 7; ++period)
             rig.feed(128);
         block(rig);
         rig.feed(128);
         block(rig);
         rig.feed(128);
     },
     896},
    {"TheLargestIsKept",
     [](Rig& rig) {
         playing(rig);
         rig.feed(900);
         block(rig);
         rig.feed(300);
         block(rig);
         rig.feed(1);
     },
     900},
    {"OpenBurstIsNotCountedYet",
     [](Rig& rig) {
         playing(rig);
         rig.feed(1000);
         block(rig);
     },
     0},
    {"PrimingIsNotABurst",
     [](Rig& rig) {
         rig.openAndSynchronise(48000.0);
         rig.feed(2000);
         block(rig);
         ASSERT_TRUE(CaptureTestAccess::playing(rig.capture()));
         rig.feed(1);
     },
     0},
    {"WaitingAfterAResynchronisationIsNotABurst",
     [](Rig& rig) {
         playing(rig);
         rig.capture().deactivate();
         rig.feed(1500);
         block(rig); // resynchronises
         rig.openStream();
         rig.feed(1);
     },
     0},
    {"AFullRingIsAPausedHostNotABurst",
     [](Rig& rig) {
         playing(rig);
         for (int period = 0; period < 300; ++period)
             rig.feed(128);
         ASSERT_EQ(rig.fill(), kRingFrames);
         block(rig);
         rig.feed(1);
     },
     0},
    {"AtMost8192",
     [](Rig& rig) {
         playing(rig);
         rig.feed(10000);
         block(rig);
         rig.feed(1);
     },
     kLargestBurst},
};

class BurstMeasure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(BurstMeasure, CountsOnlyDeliveriesBetweenPlayingBlocks)
{
    const MeasureCase& c = GetParam();
    Rig rig;
    c.run(rig);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(CaptureTestAccess::largestBurst(rig.capture()), c.largestBurst);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, BurstMeasure, ::testing::ValuesIn(kMeasures),
                         [](const ::testing::TestParamInfo<MeasureCase>& info) { return std::string(info.param.name); });

// A null buffer from the library is no delivery at all.
TEST(BurstMeasure, NullInputChangesNothing)
{
    Rig rig;
    playing(rig);
    Input::Capture& engine = rig.capture();
    const uint32_t delivered = CaptureTestAccess::deliveredFrames(engine);
    const uint32_t frames = CaptureTestAccess::openBurst(engine);
    Input::Capture::receive(rig.fakeDevice(), nullptr, nullptr, 4096);
    EXPECT_EQ(CaptureTestAccess::deliveredFrames(engine), delivered);
    EXPECT_EQ(CaptureTestAccess::openBurst(engine), frames);
}

// ---------------------------------------------------------------------------
// The target and the skip-ahead threshold for a given largest burst.

struct BurstTargetCase {
    double rate;
    uint32_t block;
    uint32_t burst;
    uint32_t target; // worked out by hand
};

std::string burstCaseName(const BurstTargetCase& c)
{
    return std::to_string(static_cast<long>(c.rate)) + "Hz_" + std::to_string(c.block) + "_burst" + std::to_string(c.burst);
}

void PrintTo(const BurstTargetCase& c, std::ostream* out) { *out << burstCaseName(c); }

const BurstTargetCase kBurstTargets[] = {
    // Bursts up to a block and one 128-frame period change nothing.
    {48000.0, 256, 384, 512},    // 448 -> 512
    {96000.0, 1024, 598, 663},   // 662 -> ceil(470.4) + 192
    {44100.0, 512, 640, 704},    // 704 = 512 + 192
    {8000.0, 256, 1540, 1604},   // 1604 = ceil(1411.2) + 192
    // A 1024-frame quantum at 48000 Hz arrives as 896 or 1024 frames.
    {48000.0, 256, 1024, 1088},
    // A 2048-frame quantum: 1792 or 1920.
    {48000.0, 256, 1920, 1984},
    {96000.0, 128, 1920, 1984},
    {44100.0, 64, 8192, 8256},
};

class BurstTarget : public ::testing::TestWithParam<BurstTargetCase> {};

// The burst that reaches the start level may bring up to a burst more; a
// raised start skips that, so the fill stands at the start level when
// playing starts. Below a raised target the first frame plays as before.
TEST_P(BurstTarget, StartsHalfABurstAboveARaisedTarget)
{
    const BurstTargetCase c = GetParam();
    ASSERT_EQ(burstTargetFor(c.block, c.rate, c.burst), c.target);
    const uint32_t level = startLevelFor(c.block, c.rate, c.burst);
    Rig rig;
    CaptureTestAccess::setLargestBurst(rig.capture(), c.burst);
    rig.openAndSynchronise(c.rate);

    rig.feed(level - 1);
    rig.render(c.block, c.rate);
    EXPECT_FALSE(CaptureTestAccess::playing(rig.capture())) << "played one frame below " << level;
    EXPECT_EQ(rig.readPosition(), 0u);
    // A burst's worth, short of what would count as overfilled.
    const uint32_t brought = std::min(c.burst, overfillMarginFor(c.block, c.rate, c.burst));
    rig.feed(brought);
    rig.render(c.block, c.rate);
    EXPECT_TRUE(CaptureTestAccess::playing(rig.capture())) << "did not play at " << level;
    const uint64_t firstPlayed = raisesTheTarget(c.block, c.rate, c.burst) ? brought - 1 : 0;
    EXPECT_EQ(rig.left[0], sourceFrame(firstPlayed).left);
    EXPECT_EQ(rig.right[0], sourceFrame(firstPlayed).right);
}

// While playing, a burst that raised the target also widens the overfill
// margin to two bursts (after a late block the fill may stand a burst and a
// half above the target); one that did not leaves both as they are.
TEST_P(BurstTarget, SkipsAheadOnlyBeyondTheTargetPlusItsMargin)
{
    const BurstTargetCase c = GetParam();
    const uint32_t margin = overfillMarginFor(c.block, c.rate, c.burst);
    for (const uint32_t excess : {margin, margin + 1}) {
        SCOPED_TRACE("fill target + " + std::to_string(excess));
        Rig rig;
        CaptureTestAccess::setLargestBurst(rig.capture(), c.burst);
        rig.openAndSynchronise(c.rate);
        rig.feed(startLevelFor(c.block, c.rate, c.burst));
        rig.render(c.block, c.rate);
        ASSERT_TRUE(CaptureTestAccess::playing(rig.capture()));
        const uint64_t readBefore = rig.readPosition();
        rig.feed(c.target + excess - rig.fill());
        rig.render(c.block, c.rate);
        ASSERT_TRUE(CaptureTestAccess::playing(rig.capture()));
        if (excess > margin) {
            EXPECT_EQ(rig.left[0], sourceFrame(rig.written() - c.target).left);
            EXPECT_EQ(rig.right[0], sourceFrame(rig.written() - c.target).right);
        } else {
            // A block's worth on from where the last block ended.
            EXPECT_LE(rig.readPosition() - readBefore, static_cast<uint64_t>(44100.0 / c.rate * c.block * 1.01) + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, BurstTarget, ::testing::ValuesIn(kBurstTargets),
                         [](const ::testing::TestParamInfo<BurstTargetCase>& info) { return burstCaseName(info.param); });

// ---------------------------------------------------------------------------
// Starting again: a renderer that started before any burst was measured,
// when a measure then raises the target within its first half second and
// the fill stands below where it would have started.

struct RestartCase {
    const char* name;
    uint32_t burstAtStart;   // largest burst already measured when playing starts
    uint32_t playedBlocks;   // 256-frame blocks at 48000 Hz played before the new measure
    uint32_t laterBurst;     // the measure then
    uint32_t topUp;          // frames delivered just before the next block
    bool stops;
};

void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

const RestartCase kRestarts[] = {
    {"UnmeasuredStartTooLowStartsAgain", 0, 4, 1920, 0, true},
    {"UnmeasuredStartWithTheFillHighEnoughNowGoesOn", 0, 4, 1920, 3000, false},
    {"AMeasureAfterHalfASecondChangesNothing", 0, 100, 1920, 0, false},
    {"AMeasureThatRaisesNothingChangesNothing", 0, 4, 256, 0, false},
    {"ALargerBurstAfterAMeasuredStartIsAHostThatCalledLate", 1920, 4, 3840, 0, false},
};

class StartAgain : public ::testing::TestWithParam<RestartCase> {};

TEST_P(StartAgain, OnlyWhenAnUnmeasuredStartWasTooLow)
{
    const RestartCase& c = GetParam();
    Rig rig;
    CaptureTestAccess::setLargestBurst(rig.capture(), c.burstAtStart);
    rig.openAndSynchronise(48000.0);
    rig.feed(startLevelFor(256, 48000.0, c.burstAtStart));
    // A block's worth at a time (235 frames at 44100 per 256 at 48000):
    // the ring neither runs dry nor sees a larger burst.
    for (uint32_t b = 0; b < c.playedBlocks; ++b) {
        rig.render(256, 48000.0);
        ASSERT_TRUE(CaptureTestAccess::playing(rig.capture())) << "block " << b;
        rig.feed(235);
    }
    CaptureTestAccess::setLargestBurst(rig.capture(), c.laterBurst);
    rig.feed(c.topUp);
    const uint64_t readBefore = rig.readPosition();
    rig.render(256, 48000.0);
    EXPECT_EQ(!CaptureTestAccess::playing(rig.capture()), c.stops);
    if (!c.stops) {
        EXPECT_NE(rig.left[255], 0.0f);
        return;
    }
    EXPECT_EQ(rig.left[0], 0.0f);
    EXPECT_EQ(rig.readPosition(), readBefore) << "read on while stopped";
    // It plays again once the fill stands where it would have started with
    // the measure known: from where it stopped, less what the last delivery
    // brought beyond that level.
    const uint32_t level = startLevelFor(256, 48000.0, c.laterBurst);
    uint32_t fillAtStart = 0;
    for (int b = 0; b < 100 && !CaptureTestAccess::playing(rig.capture()); ++b) {
        rig.feed(128);
        fillAtStart = rig.fill();
        rig.render(256, 48000.0);
    }
    ASSERT_TRUE(CaptureTestAccess::playing(rig.capture()));
    EXPECT_GE(fillAtStart, level);
    EXPECT_LT(fillAtStart, level + 128);
    EXPECT_EQ(rig.left[0], sourceFrame(readBefore + (fillAtStart - level)).left);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartAgain, ::testing::ValuesIn(kRestarts),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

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

    // A stream opened anew starts from the plain levels.
    CaptureTestAccess::closeStream(rig.capture());
    rig.render(c.block, c.hostRate);
    rig.openAndSynchronise(c.hostRate);
    EXPECT_EQ(CaptureTestAccess::lateAllowance(rig.capture()), 0u);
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
}

} // namespace
} // namespace render_test
} // namespace DISTRHO
