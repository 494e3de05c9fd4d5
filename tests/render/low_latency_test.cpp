// The low-latency fill policy (latency = low): its levels, the measure of
// how far the fill swings, and the renderer playing streams of steady
// periods and of server cycles without running dry, at a delay no longer
// than a block, the stream's largest delivery, the kernel's delay and a
// millisecond.
#include "DeliverySimulation.hpp"
#include "RenderRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace DISTRHO {
namespace render_test {
namespace {

// The policy's constants, restated so that the expected values do not come
// from the code under test.
constexpr uint32_t kJitterMargin = 16;
// A fortieth of a block's reads, the delivery, the span and the margin, for
// the rate trim's offset under drift.
constexpr uint32_t kDriftShare = 40;
constexpr uint32_t kLinearSpan = 2;
constexpr uint32_t kSincSpan = 84;  // at host rates of 44100 Hz and above
constexpr uint32_t kSincDelay = 41;
// One millisecond of the stream.
constexpr double kMillisecondFrames = 44.1;

uint32_t reads(uint32_t frames, double hostRate)
{
    return static_cast<uint32_t>(std::ceil(kSourceRate / hostRate * frames));
}

// ---------------------------------------------------------------------------
// The levels.

struct LevelsCase {
    uint32_t frames;
    double hostRate;
    uint32_t delivery;
    uint32_t span;
    uint32_t lateAllowance;
    uint32_t target;
};

void PrintTo(const LevelsCase& c, std::ostream* out)
{
    *out << c.hostRate << " Hz, " << c.frames << " frames, delivery " << c.delivery << ", span " << c.span
         << ", late " << c.lateAllowance;
}

class LowLevels : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(LowLevels, AreABlocksReadsADeliveryTheSpanAndTheMargin)
{
    const LevelsCase& c = GetParam();
    const FillLevels levels = lowFillLevelsFor(c.frames, c.hostRate, c.delivery, c.span, c.lateAllowance);
    EXPECT_EQ(levels.target, c.target);
    EXPECT_EQ(levels.startLevel, c.target + c.delivery / 2);
    EXPECT_EQ(levels.overfillMargin, std::max<uint32_t>(kOverfillMargin, 2 * c.delivery));
    EXPECT_TRUE(levels.raised);
}

// Worked by hand: what a block reads, ceil(44100 / rate x frames), the
// delivery, the span and 16, then a fortieth of that (rounded down), then
// the late allowance.
const LevelsCase kLevels[] = {
    {64, 48000.0, 32, kLinearSpan, 0, 109 + 2},     // 59 + 32 + 2 + 16: far below the standard 512
    {64, 48000.0, 236, kLinearSpan, 0, 313 + 7},    // PipeWire's smallest pulse fragment
    {256, 48000.0, 64, kLinearSpan, 0, 318 + 7},    // 236 + 64 + 2 + 16
    {256, 48000.0, 64, kSincSpan, 0, 400 + 10},     // 236 + 64 + 84 + 16
    {128, 44100.0, 128, kLinearSpan, 0, 274 + 6},   // 128 + 128 + 2 + 16
    {1024, 96000.0, 944, kLinearSpan, 0, 1433 + 35}, // 471 + 944 + 2 + 16
    {4096, 48000.0, 1882, kSincSpan, 300, 5746 + 143 + 300},
    {32, 192000.0, 32, kLinearSpan, 0, 58 + 1},     // 8 + 32 + 2 + 16
    {1, 8000.0, 0, kLinearSpan, 0, 24},             // 6 + 0 + 2 + 16
};

INSTANTIATE_TEST_SUITE_P(Cases, LowLevels, ::testing::ValuesIn(kLevels));

// Whatever the block, rate, delivery and kernel, the target holds what a
// block reads, a whole delivery, the span and the margins, and playing never
// starts below it.
TEST(LowLevels, NeverBelowWhatABlockReadsAndADelivery)
{
    for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
        for (uint32_t frames = 1; frames <= 8192; frames = frames * 3 / 2 + 1)
            for (const uint32_t delivery : {0u, 1u, 31u, 64u, 117u, 236u, 944u, 1882u, 8192u})
                for (const uint32_t span : {kLinearSpan, kSincSpan, 180u}) {
                    const FillLevels levels = lowFillLevelsFor(frames, rate, delivery, span, 0);
                    const uint32_t needed = reads(frames, rate) + delivery + span + kJitterMargin;
                    ASSERT_EQ(levels.target, needed + needed / kDriftShare)
                        << rate << " Hz, " << frames << " frames, delivery " << delivery;
                    ASSERT_GE(levels.target, reads(frames, rate) + delivery);
                    ASSERT_GE(levels.startLevel, levels.target);
                    ASSERT_GE(levels.overfillMargin, kOverfillMargin);
                }
}

TEST(HeldLevels, KeepTheirDistancesFromAFixedTarget)
{
    const FillLevels levels = lowFillLevelsFor(256, 48000.0, 236, kLinearSpan, 0);
    const FillLevels held = heldAt(levels, 700);
    EXPECT_EQ(held.target, 700u);
    EXPECT_EQ(held.startLevel, 700u + 118u);
    EXPECT_EQ(held.overfillMargin, levels.overfillMargin);
    EXPECT_TRUE(held.raised);

    const FillLevels standard = fillLevelsFor(256, 48000.0, 0, kLinearSpan, 0);
    const FillLevels heldStandard = heldAt(standard, 900);
    EXPECT_EQ(heldStandard.target, 900u);
    EXPECT_EQ(heldStandard.startLevel, 900u);
    EXPECT_FALSE(heldStandard.raised);
}

// ---------------------------------------------------------------------------
// How far the fill swings.

TEST(FillRange, IsTheSawtoothOfTheDeliveries)
{
    // 48000 Hz, 64-frame blocks, 59 frames read a block, 236 delivered every
    // four blocks: the fill runs 236 high (a little less, sampled at blocks).
    FillRange range;
    uint32_t fill = 400;
    for (int block = 0; block < 2000; ++block) {
        if (block % 4 == 0)
            fill += 236;
        range.observe(fill, 64, 48000.0);
        fill -= 59;
    }
    EXPECT_GE(range.largest(), 236u - 59u);
    EXPECT_LE(range.largest(), 236u);
}

TEST(FillRange, LeavesOutTheSlowWanderOfTheTrim)
{
    // The fill creeping down by 30 frames a second (a trim settling) over
    // ten seconds: 300 frames in all, some 15 within two windows.
    FillRange range;
    for (int block = 0; block < 1875; ++block)
        range.observe(static_cast<uint32_t>(700.0 - 30.0 * block * 256 / 48000.0), 256, 48000.0);
    EXPECT_LE(range.largest(), 16u);
    EXPECT_GE(range.largest(), 14u);
}

TEST(FillRange, CountsALateDeliveryOnceAndKeepsItAcrossJumps)
{
    FillRange range;
    for (int block = 0; block < 100; ++block)
        range.observe(500, 256, 48000.0);
    range.observe(380, 256, 48000.0); // a delivery 120 frames late
    for (int block = 0; block < 100; ++block)
        range.observe(500, 256, 48000.0);
    EXPECT_EQ(range.largest(), 120u);

    // Playing started again elsewhere: the windows start again, the
    // largest swing stays until a new stream.
    range.restart();
    range.observe(2000, 256, 48000.0);
    range.observe(2010, 256, 48000.0);
    EXPECT_EQ(range.largest(), 120u);
    range.reset();
    EXPECT_EQ(range.largest(), 0u);
}

// ---------------------------------------------------------------------------
// The renderer under the policy, fed in simulated time.

struct StreamCase {
    const char* name;
    Delivery delivery;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

// Steady periods as PulseAudio gives a stream that asks for short ones, and
// whole cycles as PipeWire's PulseAudio server gives them (its smallest
// fragment, 256 frames at 48000 Hz, is 236 here; a 1024-frame cycle comes as
// four of them at once), each a little off the host's clock and late by up
// to a little.
const StreamCase kStreams[] = {
    {"periods of 32 frames", {32, 1, 180.0, 0.0003}},
    {"periods of 64 frames, slow", {64, 1, -150.0, 0.0003}},
    {"periods of 128 frames", {128, 1, 80.0, 0.0005}},
    {"cycles of 236 frames", {236, 1, 100.0, 0.0005}},
    {"cycles of 4 x 236 frames", {236, 4, -100.0, 0.0005}},
    {"cycles of 8 x 236 frames", {236, 8, 50.0, 0.0005}},
};

struct GridCase {
    Kernel kernel;
    double rate;
    uint32_t block;
};

std::string nameOf(const GridCase& c)
{
    return std::string(c.kernel == Kernel::Sinc ? "sinc " : "linear ") + std::to_string(static_cast<int>(c.rate)) +
        " Hz / " + std::to_string(c.block);
}

class LowLatencyStream : public ::testing::TestWithParam<StreamCase> {};

const GridCase kGrid[] = {
    {Kernel::Linear, 48000.0, 32},  {Kernel::Linear, 48000.0, 64},   {Kernel::Linear, 48000.0, 128},
    {Kernel::Linear, 48000.0, 256}, {Kernel::Linear, 48000.0, 1024}, {Kernel::Linear, 48000.0, 4096},
    {Kernel::Linear, 44100.0, 128}, {Kernel::Linear, 96000.0, 512},  {Kernel::Linear, 192000.0, 64},
    {Kernel::Sinc, 48000.0, 64},    {Kernel::Sinc, 48000.0, 256},    {Kernel::Sinc, 44100.0, 2048},
};

// No underrun and no skip from the second second on, at any of these blocks,
// with the device's clock a little off the host's and every cycle late by
// up to a little.
//
// Where a block reads a whole server cycle or more, each block may find the
// same number of cycles for many seconds (the two clocks nearly in step),
// and nothing tells one cycle delivered at once from the same frames
// delivered a callback at a time, until the clocks slip by a cycle and a
// block finds one cycle fewer. That slip may run the ring dry once; the late
// allowance then holds room for it, and the rest of the run has no gap.
TEST_P(LowLatencyStream, PlaysWithoutAGapFromTheSecondSecond)
{
    const Delivery& delivery = GetParam().delivery;
    for (const GridCase& g : kGrid) {
        DeliverySimulation simulation(g.kernel, Host{g.rate, g.block}, LatencyMode::low);
        const StreamRun first = simulation.run(delivery, 30.0, 1.0);
        SCOPED_TRACE(nameOf(g));
        EXPECT_EQ(first.skips, 0u) << first;
        EXPECT_GT(first.playingCalls, 0u) << first;
        EXPECT_GE(first.firstSoundSeconds, 0.0);
        EXPECT_LT(first.firstSoundSeconds, 1.0) << first;
        const bool cyclesPerBlock = delivery.chunks > 1 && reads(g.block, g.rate) >= delivery.cycleFrames();
        if (!cyclesPerBlock) {
            EXPECT_EQ(first.underruns, 0u) << first;
            continue;
        }
        EXPECT_LE(first.underruns, 1u) << first;
        const StreamRun after = simulation.run(delivery, 60.0, 0.0);
        EXPECT_EQ(after.underruns, 0u) << after;
        EXPECT_EQ(after.skips, 0u) << after;
    }
}

// With the device's clock on the host's (a clock off it moves the fill off
// the target by what the rate trim's gain makes of the drift), the fill's
// mean, less the kernel's delay, is no more than a block, the delivery with
// its lateness, the kernel's delay and a millisecond.
TEST_P(LowLatencyStream, HoldsNoMoreThanABlockADeliveryAndAMillisecond)
{
    Delivery delivery = GetParam().delivery;
    delivery.ppm = 0.0;
    const GridCase grid[] = {
        {Kernel::Linear, 48000.0, 64}, {Kernel::Linear, 48000.0, 128}, {Kernel::Linear, 48000.0, 256},
        {Kernel::Sinc, 48000.0, 64},   {Kernel::Sinc, 48000.0, 128},   {Kernel::Sinc, 48000.0, 256},
    };
    for (const GridCase& g : grid) {
        if (delivery.chunks > 1 && g.block < delivery.cycleFrames())
            continue; // server cycles longer than a block: their own test below
        DeliverySimulation simulation(g.kernel, Host{g.rate, g.block}, LatencyMode::low);
        const StreamRun run = simulation.run(delivery, 20.0, 2.0);
        const uint32_t kernelDelay = g.kernel == Kernel::Sinc ? kSincDelay : 0;
        const double late = delivery.jitterSeconds * kSourceRate;
        const double bound = reads(g.block, g.rate) + delivery.cycleFrames() + late + kernelDelay + kMillisecondFrames;
        SCOPED_TRACE(nameOf(g));
        EXPECT_EQ(run.underruns, 0u) << run;
        EXPECT_LE(run.meanFill - kernelDelay, bound) << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, LowLatencyStream, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Where the standard policy waits for 512 frames, the low one holds a
// fraction of that.
TEST(LowLatencyStream, HoldsLessThanTheStandardTargetAtSmallBlocks)
{
    const Delivery periods{32, 1, 0.0, 0.0};
    DeliverySimulation low(Kernel::Linear, Host{48000.0, 64}, LatencyMode::low);
    DeliverySimulation standard(Kernel::Linear, Host{48000.0, 64}, LatencyMode::standard);
    const StreamRun lowRun = low.run(periods, 10.0, 1.0);
    const StreamRun standardRun = standard.run(periods, 10.0, 1.0);
    EXPECT_EQ(lowRun.underruns, 0u) << lowRun;
    EXPECT_NEAR(standardRun.meanFill, 512.0, 4.0) << standardRun;
    EXPECT_LT(lowRun.meanFill, 200.0) << lowRun;
}

// A delivery later than anything before runs the ring dry at most once; the
// same lateness again finds room.
TEST(LowLatencyStream, AStallLikeAnEarlierOneMakesNoSecondGap)
{
    DeliverySimulation simulation(Kernel::Linear, Host{48000.0, 128}, LatencyMode::low);
    const Delivery steady{64, 1, 0.0, 0.0};
    const Delivery stalling{64, 1, 0.0, 0.004}; // up to 4 ms late
    EXPECT_EQ(simulation.run(steady, 3.0, 1.0).underruns, 0u);
    simulation.run(stalling, 5.0, 0.0);
    const StreamRun again = simulation.run(stalling, 20.0, 0.0);
    EXPECT_EQ(again.underruns, 0u) << again;
}

} // namespace
} // namespace render_test
} // namespace DISTRHO
