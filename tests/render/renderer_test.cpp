// The renderer: fill target, priming, skip-ahead, rate correction, running
// dry, interpolation, counters that wrap, and the generation rules that keep
// it silent, each checked against values worked out independently of the
// engine.
#include "RenderRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

namespace DISTRHO {
namespace render_test {
namespace {

// Every sample of [from, to) of both rig outputs is exactly 0.
::testing::AssertionResult silentBetween(const Rig& rig, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) {
        if (rig.left[i] != 0.0f || rig.right[i] != 0.0f)
            return ::testing::AssertionFailure() << "sample " << i << " is " << rig.left[i] << " / " << rig.right[i];
    }
    return ::testing::AssertionSuccess();
}

// The samples past the block still hold the sentinel: the call wrote nothing there.
::testing::AssertionResult untouchedFrom(const Rig& rig, uint32_t from)
{
    for (size_t i = from; i < rig.left.size(); ++i) {
        if (rig.left[i] != kSentinel || rig.right[i] != kSentinel)
            return ::testing::AssertionFailure() << "sample " << i << " past the block was written";
    }
    return ::testing::AssertionSuccess();
}

// The rig's outputs equal the model's block sample for sample.
::testing::AssertionResult matches(const Rig& rig, const Model::Block& expected)
{
    for (size_t i = 0; i < expected.left.size(); ++i) {
        if (rig.left[i] != expected.left[i] || rig.right[i] != expected.right[i])
            return ::testing::AssertionFailure()
                << "sample " << i << ": got " << rig.left[i] << " / " << rig.right[i] << ", expected "
                << expected.left[i] << " / " << expected.right[i];
    }
    return ::testing::AssertionSuccess();
}

std::string rateName(double rate, uint32_t block)
{
    return std::to_string(static_cast<long>(rate)) + "Hz_" + std::to_string(block);
}

// ---------------------------------------------------------------------------
// Fill target, priming and skip-ahead, over a table of host settings.

struct TargetCase {
    double rate;
    uint32_t block;
    uint32_t target;          // ceil(44100 / rate * block) + 192, at least 512
    uint32_t consumedAtTarget; // frames one block takes at rateTrim 0 from phase 0
};

const TargetCase kTargets[] = {
    {48000.0, 256, 512, 235},   // 235.2 + 192 = 428 -> 512
    {44100.0, 512, 704, 512},   // 512 + 192
    {96000.0, 1024, 663, 470},  // ceil(470.4) + 192
    {48000.0, 2048, 2074, 1881}, // ceil(1881.6) + 192
    {44100.0, 64, 512, 64},     // 256 -> 512
};

std::string targetName(const TargetCase& c) { return rateName(c.rate, c.block); }

// Shown in test listings instead of the cases' raw bytes.
void PrintTo(const TargetCase& c, std::ostream* out) { *out << targetName(c); }

class FillTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(FillTarget, WaitsWhileTheRingHoldsOneFrameLess)
{
    const TargetCase c = GetParam();
    Rig rig;
    rig.openAndSynchronise(c.rate);
    ASSERT_EQ(rig.feed(c.target - 1), c.target - 1);
    // As after an underrun: the trim survives the wait untouched.
    CaptureTestAccess::setRateTrim(rig.capture(), 0.0012);

    for (int call = 0; call < 2; ++call) {
        rig.render(c.block, c.rate);
        EXPECT_TRUE(silentBetween(rig, 0, c.block));
        EXPECT_FALSE(CaptureTestAccess::playing(rig.capture()));
        EXPECT_EQ(rig.readPosition(), 0u);
        EXPECT_EQ(rig.written(), c.target - 1);
        EXPECT_EQ(CaptureTestAccess::phase(rig.capture()), 0.0);
        EXPECT_EQ(CaptureTestAccess::rateTrim(rig.capture()), 0.0012);
    }
}

TEST_P(FillTarget, PlaysFromTheOldestFrameInTheCallThatReachesIt)
{
    const TargetCase c = GetParam();
    Rig rig;
    rig.openAndSynchronise(c.rate);
    rig.feed(c.target - 1);
    rig.render(c.block, c.rate);
    ASSERT_FALSE(CaptureTestAccess::playing(rig.capture()));

    rig.feed(1);
    Model model = rig.model();
    const Model::Block expected = model.render(c.block, c.rate, rig.written());
    rig.render(c.block, c.rate);

    EXPECT_TRUE(CaptureTestAccess::playing(rig.capture()));
    // At exactly the target the error is 0, and so is the new trim.
    EXPECT_EQ(CaptureTestAccess::rateTrim(rig.capture()), 0.0);
    EXPECT_EQ(rig.left[0], sourceFrame(0).left);
    EXPECT_EQ(rig.right[0], sourceFrame(0).right);
    EXPECT_TRUE(matches(rig, expected));
    EXPECT_EQ(rig.readPosition(), c.consumedAtTarget);
    EXPECT_EQ(CaptureTestAccess::phase(rig.capture()), model.phase);
    EXPECT_TRUE(untouchedFrom(rig, c.block));
}

INSTANTIATE_TEST_SUITE_P(Settings, FillTarget, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<TargetCase>& info) { return targetName(info.param); });

// A playing renderer with phase 0.25 and rateTrim 0.002 meets a fill level of
// target + excess.
class SkipAhead : public ::testing::TestWithParam<std::tuple<TargetCase, uint32_t>> {};

TEST_P(SkipAhead, HappensOnlyAboveTargetPlusMargin)
{
    const TargetCase c = std::get<0>(GetParam());
    const uint32_t excess = std::get<1>(GetParam());
    const bool skips = excess > kOverfillMargin;
    const double priorTrim = 0.002;
    const double priorPhase = 0.25;

    Rig rig;
    rig.openAndSynchronise(c.rate);
    rig.feed(c.target + excess);
    CaptureTestAccess::startPlaying(rig.capture());
    CaptureTestAccess::setPhase(rig.capture(), priorPhase);
    CaptureTestAccess::setRateTrim(rig.capture(), priorTrim);
    const uint64_t written = rig.written();

    Model model = rig.model();
    const Model::Block expected = model.render(c.block, c.rate, written);
    rig.render(c.block, c.rate);

    ASSERT_EQ(expected.skipped, skips);
    EXPECT_TRUE(CaptureTestAccess::playing(rig.capture()));
    EXPECT_TRUE(matches(rig, expected));
    if (skips) {
        // Straight to the newest `target` frames, phase 0: the first sample is
        // that frame itself. The fill is then the target, so the error is 0,
        // and the trim keeps smoothing from its old value (no reset).
        EXPECT_EQ(written - c.target, excess);
        EXPECT_EQ(rig.left[0], sourceFrame(excess).left);
        EXPECT_EQ(rig.right[0], sourceFrame(excess).right);
        EXPECT_EQ(CaptureTestAccess::rateTrim(rig.capture()), trimAfter(0.0, priorTrim, c.block, c.rate));
    } else {
        // No skip: the block starts where the renderer was, between frames 0
        // and 1, and the error comes from the full fill level.
        EXPECT_EQ(rig.left[0], interpolate(sourceFrame(0).left, sourceFrame(1).left, priorPhase));
        const double raw = static_cast<double>(kOverfillMargin) / c.target * kErrorGain;
        EXPECT_EQ(CaptureTestAccess::rateTrim(rig.capture()), trimAfter(std::min(raw, kClamp), priorTrim, c.block, c.rate));
    }
    EXPECT_EQ(rig.readPosition(), model.read);
    EXPECT_EQ(CaptureTestAccess::phase(rig.capture()), model.phase);
}

INSTANTIATE_TEST_SUITE_P(Settings, SkipAhead,
                         ::testing::Combine(::testing::ValuesIn(kTargets), ::testing::Values(1536u, 1537u)),
                         [](const ::testing::TestParamInfo<std::tuple<TargetCase, uint32_t>>& info) {
                             return targetName(std::get<0>(info.param)) + "_plus" + std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// One block at 48000 Hz, 256 frames, fill 640, rateTrim 0: error 0.001.

TEST(RateTrim, FirstBlockAt48000HzWithFill640)
{
    Rig rig;
    rig.openAndSynchronise(48000.0);
    rig.feed(640);
    rig.render(256, 48000.0);

    const double error = (640.0 - 512.0) / 512.0 * 0.004; // 0.001
    const double a = std::exp(256.0 / (48000.0 * -0.5));
    const double trim = (error - 0.0) * (1.0 - a) + 0.0;
    EXPECT_NEAR(a, 0.98939, 5e-6);
    EXPECT_EQ(CaptureTestAccess::rateTrim(rig.capture()), trim);
    EXPECT_NEAR(CaptureTestAccess::rateTrim(rig.capture()), 1.061e-5, 5e-9);

    // 256 steps of the ratio from phase 0 end at readIndex + phase.
    const double travelled = static_cast<double>(rig.readPosition()) + CaptureTestAccess::phase(rig.capture());
    const double ratio = travelled / 256.0;
    EXPECT_NEAR(ratio, 0.9187597, 1e-7);
    EXPECT_NEAR(ratio, 0.91875 * (1.0 + trim), 1e-12);
    EXPECT_EQ(rig.readPosition(), 235u);
    EXPECT_TRUE(CaptureTestAccess::playing(rig.capture()));
}

// ---------------------------------------------------------------------------
// The error and its clamp: rateTrim after one block, exactly.

struct ClampCase {
    const char* name;
    double rate;
    uint32_t block;
    uint32_t fill;
    double priorTrim;
    double error;  // the error after the clamp
    bool clamped;  // whether the raw error lies beyond +-0.003
};

void PrintTo(const ClampCase& c, std::ostream* out) { *out << c.name; }

const ClampCase kClampCases[] = {
    {"BelowAQuarter_512", 48000.0, 256, 127, 0.0, -0.003, true},
    {"JustAboveAQuarter_512", 48000.0, 256, 129, 0.0, (129.0 - 512.0) / 512.0 * 0.004, false},
    {"Above_640", 48000.0, 256, 640, 0.0, (640.0 - 512.0) / 512.0 * 0.004, false},
    {"BelowSevenQuarters_512", 48000.0, 256, 895, 0.0, (895.0 - 512.0) / 512.0 * 0.004, false},
    {"AboveSevenQuarters_512", 48000.0, 256, 897, 0.0, 0.003, true},
    {"BelowSevenQuarters_663", 96000.0, 1024, 1160, 0.0, (1160.0 - 663.0) / 663.0 * 0.004, false},
    {"AboveSevenQuarters_663", 96000.0, 1024, 1161, 0.0, 0.003, true},
    {"BelowAQuarter_2074", 48000.0, 2048, 518, 0.0, -0.003, true},
    {"AboveAQuarter_2074", 48000.0, 2048, 519, 0.0, (519.0 - 2074.0) / 2074.0 * 0.004, false},
    {"EmptyWithPriorTrim_704", 44100.0, 512, 0, 0.0025, -0.003, true},
    {"FullWithPriorTrim_704", 44100.0, 512, 2240, -0.0025, 0.003, true},
};

class ErrorClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ErrorClamp, SetsTheTrimFromTheClampedError)
{
    const ClampCase c = GetParam();
    const uint32_t target = Model::targetFor(c.block, c.rate);
    const double raw = (static_cast<double>(c.fill) - target) / target * kErrorGain;
    ASSERT_EQ(std::fabs(raw) > kClamp, c.clamped) << "the table's case is not what its name says";
    ASSERT_LE(c.fill, target + kOverfillMargin) << "a skip would replace the fill";

    Rig rig;
    rig.openAndSynchronise(c.rate);
    rig.feed(c.fill);
    CaptureTestAccess::startPlaying(rig.capture());
    CaptureTestAccess::setRateTrim(rig.capture(), c.priorTrim);
    rig.render(c.block, c.rate);

    const double expected = (c.error - c.priorTrim) * (1.0 - std::exp(c.block / (c.rate * -0.5))) + c.priorTrim;
    EXPECT_EQ(CaptureTestAccess::rateTrim(rig.capture()), expected);
    EXPECT_LE(std::fabs(CaptureTestAccess::rateTrim(rig.capture())), kClamp);
}

INSTANTIATE_TEST_SUITE_P(Fills, ErrorClamp, ::testing::ValuesIn(kClampCases),
                         [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// At 44100 Hz with rateTrim 0 and phase 0 the renderer passes frames through.

class PassThrough : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PassThrough, OutputEqualsTheRingFrameForFrame)
{
    const uint32_t block = GetParam();
    const uint32_t target = Model::targetFor(block, 44100.0);
    Rig rig;
    rig.openAndSynchronise(44100.0);
    rig.feed(target);
    uint64_t position = 0;
    for (int b = 0; b < 6; ++b) {
        rig.render(block, 44100.0);
        ASSERT_EQ(CaptureTestAccess::rateTrim(rig.capture()), 0.0) << "block " << b;
        ASSERT_EQ(CaptureTestAccess::phase(rig.capture()), 0.0) << "block " << b;
        for (uint32_t i = 0; i < block; ++i) {
            const Frame f = sourceFrame(position + i);
            ASSERT_EQ(rig.left[i], f.left) << "block " << b << " sample " << i;
            ASSERT_EQ(rig.right[i], f.right) << "block " << b << " sample " << i;
        }
        position += block;
        ASSERT_EQ(rig.readPosition(), position);
        // Refill what the block took, so the fill stays at the target.
        rig.feed(block);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, PassThrough, ::testing::Values(1u, 64u, 512u, 1000u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return "Block" + std::to_string(info.param); });

// ---------------------------------------------------------------------------
// Running dry at the exact boundary: a playing renderer (phase 0, rateTrim 0)
// with a few frames left. The fill is far below a quarter of the target, so
// the error is clamped to -0.003 and the ratio is fixed for every row:
// 192000 Hz: 0.2296875 x (1 - 0.003 (1 - a)); step 0 four times, then 1,
//            yet every output frame needs 2 frames in the ring.
// 8000 Hz:   5.5125 x (1 - 0.003 (1 - a)) = 5.51148; steps 5, 6, 5, 6, ...

struct DryCase {
    double rate;
    uint32_t block;
    uint32_t fill;
    uint32_t produced; // output frames before the ring runs dry
    uint32_t advance;  // frames readIndex moves
};

std::string dryName(const DryCase& c) { return rateName(c.rate, c.block) + "_fill" + std::to_string(c.fill); }

void PrintTo(const DryCase& c, std::ostream* out) { *out << dryName(c); }

const DryCase kDryCases[] = {
    {192000.0, 64, 1, 0, 0},  // step 0 still needs 2
    {192000.0, 64, 2, 5, 1},  // four steps of 0, one of 1, then only 1 frame left
    {192000.0, 64, 3, 9, 2},
    {8000.0, 256, 4, 0, 0},   // needs 5, more than the 2 of the interpolation
    {8000.0, 256, 5, 1, 5},
    {8000.0, 256, 10, 1, 5},  // the second frame needs 6
    {8000.0, 256, 11, 2, 11},
    {8000.0, 256, 16, 3, 16},
    {8000.0, 256, 17, 3, 16},
};

class RunningDry : public ::testing::TestWithParam<DryCase> {};

TEST_P(RunningDry, StopsAtTheFrameThatLacksItsNeighbours)
{
    const DryCase c = GetParam();
    Rig rig;
    rig.openAndSynchronise(c.rate);
    rig.feed(c.fill);
    CaptureTestAccess::startPlaying(rig.capture());

    Model model = rig.model();
    const Model::Block expected = model.render(c.block, c.rate, rig.written());
    rig.render(c.block, c.rate);

    EXPECT_TRUE(expected.ranDry);
    EXPECT_EQ(expected.produced, c.produced);
    EXPECT_TRUE(matches(rig, expected));
    if (c.produced > 0) {
        EXPECT_EQ(rig.left[0], sourceFrame(0).left);
        EXPECT_EQ(rig.right[0], sourceFrame(0).right);
    }
    EXPECT_TRUE(silentBetween(rig, c.produced, c.block));
    EXPECT_EQ(rig.readPosition(), c.advance);
    EXPECT_FALSE(CaptureTestAccess::playing(rig.capture()));
    EXPECT_EQ(CaptureTestAccess::phase(rig.capture()), 0.0);
    // The trim set before the loop survives the underrun.
    EXPECT_EQ(CaptureTestAccess::rateTrim(rig.capture()), trimAfter(-kClamp, 0.0, c.block, c.rate));
    EXPECT_NE(CaptureTestAccess::rateTrim(rig.capture()), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Fills, RunningDry, ::testing::ValuesIn(kDryCases),
                         [](const ::testing::TestParamInfo<DryCase>& info) { return dryName(info.param); });

// ---------------------------------------------------------------------------
// A call with 0 frames (host at 48000 Hz: the target is the minimum, 512,
// and the skip threshold 2048). Prior state: phase 0.5, rateTrim 0.0015.

struct ZeroCase {
    const char* name;
    bool primed;
    uint32_t fill;
    bool primedAfter;
    uint32_t advance; // frames readIndex moves (a skip moves it)
    double phaseAfter;
};

void PrintTo(const ZeroCase& c, std::ostream* out) { *out << c.name; }

const ZeroCase kZeroCases[] = {
    {"WaitingBelowTheMinimum", false, 511, false, 0, 0.5},
    {"WaitingAtTheMinimum", false, 512, true, 0, 0.5},
    {"PlayingNearlyEmpty", true, 3, true, 0, 0.5},
    {"PlayingAtTheSkipThreshold", true, 2048, true, 0, 0.5},
    {"PlayingAboveTheSkipThreshold", true, 2049, true, 2049 - 512, 0.0},
    {"WaitingFarAboveTheSkipThreshold", false, 9000, true, 9000 - 512, 0.0},
};

class ZeroFrames : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroFrames, WritesNothingAndLeavesTheTrim)
{
    const ZeroCase c = GetParam();
    Rig rig;
    rig.openAndSynchronise(48000.0);
    rig.feed(c.fill);
    if (c.primed)
        CaptureTestAccess::startPlaying(rig.capture());
    CaptureTestAccess::setPhase(rig.capture(), 0.5);
    CaptureTestAccess::setRateTrim(rig.capture(), 0.0015);

    rig.render(0, 48000.0);

    EXPECT_TRUE(untouchedFrom(rig, 0));
    EXPECT_EQ(CaptureTestAccess::playing(rig.capture()), c.primedAfter);
    EXPECT_EQ(rig.readPosition(), c.advance);
    EXPECT_EQ(CaptureTestAccess::phase(rig.capture()), c.phaseAfter);
    EXPECT_EQ(CaptureTestAccess::rateTrim(rig.capture()), 0.0015);
    EXPECT_EQ(rig.written(), c.fill);
}

INSTANTIATE_TEST_SUITE_P(States, ZeroFrames, ::testing::ValuesIn(kZeroCases),
                         [](const ::testing::TestParamInfo<ZeroCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The interpolation's rounding: the difference in single precision, product
// and sum in double, one rounding to single at the end. Every row gives a
// different result if the whole sum is done in double precision, most rows
// also if it is done in single precision; the expected values were worked
// out with exact rational arithmetic.

struct RoundingCase {
    double phase;
    float left0, left1, left;
    float right0, right1, right;
};

// The phases differ from row to row; printed exactly, as in the table.
void PrintTo(const RoundingCase& c, std::ostream* out)
{
    char phase[32];
    std::snprintf(phase, sizeof(phase), "%a", c.phase);
    *out << "phase " << phase;
}

const RoundingCase kRoundingCases[] = {
    {0x1.cf3c95eed0a4ap-2, 0x1.e5beecp-4f, -0x1.2ee226p-25f, 0x1.0a0116p-4f, 0x1.ab6078p-1f, -0x1.140efp-27f, 0x1.d414a2p-2f},
    {0x1.13a792b4a9a02p-2, -0x1.7ae758p-2f, 0x1.f8e074p-22f, -0x1.14e7acp-2f, 0x1.0efd1cp-4f, -0x1.c3485p-3f, -0x1.67660ap-7f},
    {0x1.48d6fe0da5603p-1, -0x1.e8a1bep-1f, 0x1.ec2d4ep-10f, -0x1.5c5dcap-2f, -0x1.37dcfap-1f, -0x1.05ef9ap-26f, -0x1.be41d6p-3f},
    {0x1.00e8a42349dd8p-2, -0x1.52d184p-1f, -0x1.d1fc8ap-18f, -0x1.fba0c6p-2f, 0x1.77804ap-3f, 0x1.731f42p-9f, 0x1.1abf5ap-3f},
    {0x1.ffffep-1, 1.0f, 0x1p-30f, 0x1p-20f, 0.5f, 0.25f, 0x1.00001p-2f},
};

float allDouble(float x0, float x1, double p)
{
    return static_cast<float>(static_cast<double>(x0) + (static_cast<double>(x1) - static_cast<double>(x0)) * p);
}

float allSingle(float x0, float x1, double p)
{
    const float product = (x1 - x0) * static_cast<float>(p);
    return x0 + product;
}

class InterpolationRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(InterpolationRounding, RoundsOnceFromDouble)
{
    const RoundingCase c = GetParam();
    ASSERT_EQ(interpolate(c.left0, c.left1, c.phase), c.left);
    ASSERT_EQ(interpolate(c.right0, c.right1, c.phase), c.right);
    ASSERT_TRUE(allDouble(c.left0, c.left1, c.phase) != c.left || allDouble(c.right0, c.right1, c.phase) != c.right);

    Rig rig;
    rig.openAndSynchronise(48000.0);
    const float frames[4] = {c.left0, c.right0, c.left1, c.right1};
    ASSERT_EQ(rig.deliver(frames, 2), 2u);
    CaptureTestAccess::startPlaying(rig.capture());
    CaptureTestAccess::setPhase(rig.capture(), c.phase);
    rig.render(256, 48000.0);

    EXPECT_EQ(rig.left[0], c.left);
    EXPECT_EQ(rig.right[0], c.right);
    // The next frame would need frame 2: dry after one output frame.
    EXPECT_TRUE(silentBetween(rig, 1, 256));
    EXPECT_EQ(rig.readPosition(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Values, InterpolationRounding, ::testing::ValuesIn(kRoundingCases));

TEST(InterpolationRoundingTable, TellsTheRequiredOrderFromTheOthers)
{
    // Across the table, each alternative order is caught by at least one row.
    bool doubleCaught = false, singleCaught = false;
    for (const RoundingCase& c : kRoundingCases) {
        doubleCaught = doubleCaught || allDouble(c.left0, c.left1, c.phase) != c.left || allDouble(c.right0, c.right1, c.phase) != c.right;
        singleCaught = singleCaught || allSingle(c.left0, c.left1, c.phase) != c.left || allSingle(c.right0, c.right1, c.phase) != c.right;
    }
    EXPECT_TRUE(doubleCaught);
    EXPECT_TRUE(singleCaught);
}

// ---------------------------------------------------------------------------
// Streaming against the model: priming with a skip-ahead, steady play from a
// device slightly fast against the host, an outage that runs the ring dry,
// and recovery, block by block, at several host settings and with the
// counters starting where they will wrap past 2^32 during the run.

struct StreamSetting {
    double rate;
    uint32_t block;
};

void PrintTo(const StreamSetting& s, std::ostream* out) { *out << rateName(s.rate, s.block); }

const StreamSetting kStreamSettings[] = {
    {48000.0, 256}, {96000.0, 1024}, {44100.0, 512}, {192000.0, 64}, {8000.0, 256}, {88200.0, 333}, {22050.0, 100},
};

const uint32_t kStartCounters[] = {0u, 0xFFFFFF00u, 0xFFFFFFFFu, 0x7FFFFFF0u, 0xFFFFF823u};

class Streaming : public ::testing::TestWithParam<std::tuple<StreamSetting, uint32_t>> {};

TEST_P(Streaming, MatchesTheModelBlockByBlock)
{
    const StreamSetting s = std::get<0>(GetParam());
    const uint32_t start = std::get<1>(GetParam());
    const uint32_t target = Model::targetFor(s.block, s.rate);

    Rig rig(s.block);
    rig.startAt(start);
    rig.openAndSynchronise(s.rate);
    ASSERT_EQ(rig.ring().written(), start);
    ASSERT_EQ(rig.ring().read(), start);

    Model model = rig.model();
    // A device 300 ppm fast, in 128-frame periods; an outage long enough to
    // run the ring dry, then long enough to prime again at the target that
    // the outage raised.
    const double framesPerBlock = kSourceRate / s.rate * s.block * 1.0003;
    const int steady = 25;
    const int outage = static_cast<int>(std::ceil(2.5 * target / framesPerBlock)) + 1;
    const int recovery = static_cast<int>(std::ceil((2.0 * target + kMostLateAllowance) / framesPerBlock)) + 20;
    double owed = 0.0;
    int skips = 0, underruns = 0, played = 0;

    // Enough to prime and to skip ahead at once.
    rig.feed(target + kOverfillMargin + 64);
    for (int b = 0; b < steady + outage + recovery; ++b) {
        const bool silentDevice = b >= steady && b < steady + outage;
        owed += framesPerBlock;
        while (owed >= 128.0) {
            if (!silentDevice) {
                ASSERT_EQ(rig.feed(128), 128u);
            }
            owed -= 128.0;
        }
        const Model::Block expected = model.render(s.block, s.rate, rig.written());
        rig.render(s.block, s.rate);

        ASSERT_TRUE(matches(rig, expected)) << "block " << b;
        ASSERT_EQ(rig.readPosition(), model.read) << "block " << b;
        ASSERT_EQ(CaptureTestAccess::phase(rig.capture()), model.phase) << "block " << b;
        ASSERT_EQ(CaptureTestAccess::rateTrim(rig.capture()), model.rateTrim) << "block " << b;
        ASSERT_EQ(CaptureTestAccess::playing(rig.capture()), model.primed) << "block " << b;
        ASSERT_EQ(CaptureTestAccess::lateAllowance(rig.capture()), model.lateAllowance) << "block " << b;
        ASSERT_EQ(CaptureTestAccess::renderGeneration(rig.capture()), CaptureTestAccess::generation(rig.capture()));
        skips += expected.skipped;
        underruns += expected.ranDry;
        played += expected.played;
    }
    // The scenario covered what it was written for.
    EXPECT_EQ(skips, 1);
    EXPECT_GE(underruns, 1);
    EXPECT_GE(played, steady + 20);
    EXPECT_TRUE(model.primed) << "playback did not resume after the outage";
    EXPECT_GT(model.lateAllowance, 0u) << "the outage left no late allowance";
    if (start > 0xFFFF0000u) {
        EXPECT_LT(rig.ring().written(), start) << "the counters did not wrap";
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsAndCounters, Streaming,
                         ::testing::Combine(::testing::ValuesIn(kStreamSettings), ::testing::ValuesIn(kStartCounters)),
                         [](const ::testing::TestParamInfo<std::tuple<StreamSetting, uint32_t>>& info) {
                             char counter[16];
                             std::snprintf(counter, sizeof(counter), "%08X", std::get<1>(info.param));
                             return rateName(std::get<0>(info.param).rate, std::get<0>(info.param).block) + "_from" + counter;
                         });

// ---------------------------------------------------------------------------
// The renderer's state through a stream's life at 48000 Hz, 256-frame blocks
// (target 512; a block wants 236 frames and reads one more): each state is
// reached by the calls that must reach it, and only the playing ones play.

TEST(RendererState, FollowsTheStreamThroughPrimingPlayingRefillingAndResuming)
{
    using State = Playback::State;
    Rig rig;
    Input::Capture& engine = rig.capture();
    auto state = [&] { return CaptureTestAccess::state(engine); };
    auto block = [&] { rig.render(256, 48000.0); };
    // Feeds `frames`, renders a block, and checks the state it leaves and
    // whether it played.
    auto step = [&](uint32_t frames, State after, bool plays) {
        rig.feed(frames);
        block();
        EXPECT_EQ(state(), after) << "after " << frames << " frames";
        EXPECT_EQ(!silentBetween(rig, 0, 256), plays) << "after " << frames << " frames";
    };
    EXPECT_EQ(state(), State::Unsynchronised);

    rig.openAndSynchronise(48000.0);
    EXPECT_EQ(state(), State::Priming);
    step(511, State::Priming, false);
    // No burst is measured while priming: playing starts unmeasured, and is
    // confirmed once half a second of the stream has played.
    step(1, State::PlayingUnmeasured, true);
    for (int b = 0; b < 100 && state() == State::PlayingUnmeasured; ++b) {
        rig.feed(236);
        block();
    }
    EXPECT_EQ(state(), State::Playing);

    // The device stops: the ring runs dry within a block.
    for (int b = 0; b < 10 && state() == State::Playing; ++b)
        block();
    ASSERT_EQ(state(), State::Refilling);
    // Less than a block's reads: still refilling.
    step(100, State::Refilling, false);
    // A block's reads, below the start level: resuming, the lateness
    // measured.
    step(237, State::Resuming, false);
    EXPECT_GT(CaptureTestAccess::lateAllowance(engine), 0u);
    // The start level, raised by the allowance: playing, the stream's bursts
    // measured by now.
    step(512 + CaptureTestAccess::lateAllowance(engine) - rig.fill(), State::Playing, true);

    // A deactivation: the next call resynchronises in silence and primes.
    engine.deactivate();
    step(1000, State::Priming, false);
    EXPECT_EQ(CaptureTestAccess::lateAllowance(engine), 0u);
}

// ---------------------------------------------------------------------------
// The generation rules.

TEST(Synchronisation, FirstCallAfterConstructionResynchronisesInSilence)
{
    Rig rig;
    Input::Capture& engine = rig.capture();
    ASSERT_EQ(CaptureTestAccess::generation(engine), 1u);
    ASSERT_EQ(CaptureTestAccess::renderGeneration(engine), 0u);
    // A stream already published under generation 1, frames already in the
    // ring, and renderer state that must not survive.
    rig.openStream();
    rig.feed(1000);
    CaptureTestAccess::startPlaying(engine);
    CaptureTestAccess::setPhase(engine, 0.75);
    CaptureTestAccess::setRateTrim(engine, 0.002);

    rig.render(256, 48000.0);
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    EXPECT_EQ(CaptureTestAccess::renderGeneration(engine), 1u);
    EXPECT_EQ(rig.ring().read(), 1000u);
    EXPECT_EQ(rig.ring().written(), 1000u);
    EXPECT_FALSE(CaptureTestAccess::playing(engine));
    EXPECT_EQ(CaptureTestAccess::phase(engine), 0.0);
    EXPECT_EQ(CaptureTestAccess::rateTrim(engine), 0.0);

    // Then it waits for the target and plays the first frame after the
    // resynchronisation.
    rig.feed(511);
    rig.render(256, 48000.0);
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    rig.feed(1);
    rig.render(256, 48000.0);
    EXPECT_TRUE(CaptureTestAccess::playing(engine));
    EXPECT_EQ(rig.left[0], sourceFrame(1000).left);
    EXPECT_EQ(rig.right[0], sourceFrame(1000).right);
}

struct NoStreamCase {
    const char* name;
    uint32_t generation;
    uint32_t streamGeneration;
};

void PrintTo(const NoStreamCase& c, std::ostream* out) { *out << c.name; }

const NoStreamCase kNoStreamCases[] = {
    {"NoStreamOpen", 1, 0},
    {"StreamOfAnEarlierGeneration", 7, 6},
    {"NoStreamAfterManyChanges", 0xFFFFFFFFu, 0},
};

class WithoutAValidStream : public ::testing::TestWithParam<NoStreamCase> {};

TEST_P(WithoutAValidStream, EveryCallIsSilentAndTheReadIndexFollows)
{
    const NoStreamCase c = GetParam();
    Rig rig;
    Input::Capture& engine = rig.capture();
    CaptureTestAccess::setGenerations(engine, c.generation, c.streamGeneration);
    for (int call = 0; call < 5; ++call) {
        rig.feed(900 + 300 * call);
        const uint32_t writeBefore = rig.ring().written();
        rig.render(256, 48000.0);
        EXPECT_TRUE(silentBetween(rig, 0, 256)) << "call " << call;
        EXPECT_EQ(rig.ring().read(), writeBefore) << "call " << call;
        EXPECT_EQ(CaptureTestAccess::renderGeneration(engine), c.generation);
        EXPECT_FALSE(CaptureTestAccess::playing(engine));
        EXPECT_EQ(CaptureTestAccess::phase(engine), 0.0);
        EXPECT_EQ(CaptureTestAccess::rateTrim(engine), 0.0);
    }
    // Nothing stays behind in the ring.
    EXPECT_EQ(rig.fill(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Counters, WithoutAValidStream, ::testing::ValuesIn(kNoStreamCases),
                         [](const ::testing::TestParamInfo<NoStreamCase>& info) { return std::string(info.param.name); });

// What happens to the counters while the renderer is playing.
struct InterruptionCase {
    const char* name;
    std::function<void(Input::Capture&)> apply;
};

void PrintTo(const InterruptionCase& c, std::ostream* out) { *out << c.name; }

const InterruptionCase kInterruptions[] = {
    // A selection change: the generation moves, the old stream stays
    // published under the old generation.
    {"Selection", [](Input::Capture& e) { e.select("another LX-4"); }},
    // A deactivation, the same for the renderer.
    {"Deactivation", [](Input::Capture& e) { e.deactivate(); }},
    // The manager already restarted the stream under the new generation
    // before the renderer saw the change.
    {"SelectionAndNewStream",
     [](Input::Capture& e) {
         e.select("another LX-4");
         CaptureTestAccess::openStream(e);
     }},
    // The manager closed the stream, which nothing announced: the
    // generation moves as well.
    {"StreamClosed", [](Input::Capture& e) { CaptureTestAccess::closeStream(e); }},
    // Only the stream is gone, the generation as it was.
    {"StreamGone",
     [](Input::Capture& e) { CaptureTestAccess::setGenerations(e, CaptureTestAccess::generation(e), 0); }},
};

class Interruption : public ::testing::TestWithParam<InterruptionCase> {};

TEST_P(Interruption, SilencesTheNextBlockAndWaitsForTheTargetAgain)
{
    const InterruptionCase& c = GetParam();
    Rig rig;
    Input::Capture& engine = rig.capture();
    rig.openAndSynchronise(48000.0);
    rig.feed(700);
    for (int b = 0; b < 4; ++b) {
        rig.render(256, 48000.0);
        ASSERT_TRUE(CaptureTestAccess::playing(engine));
        rig.feed(235);
    }
    ASSERT_NE(CaptureTestAccess::rateTrim(engine), 0.0);

    c.apply(engine);
    rig.feed(600); // above the target: it must not be played
    rig.render(256, 48000.0);
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    EXPECT_EQ(rig.fill(), 0u);
    EXPECT_FALSE(CaptureTestAccess::playing(engine));
    EXPECT_EQ(CaptureTestAccess::rateTrim(engine), 0.0);
    EXPECT_EQ(CaptureTestAccess::phase(engine), 0.0);

    // The manager publishes the stream under the current generation.
    rig.openStream();
    const uint64_t firstNew = rig.written();
    rig.render(256, 48000.0); // resynchronises again if the stream was not current
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    rig.feed(511);
    rig.render(256, 48000.0);
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    EXPECT_FALSE(CaptureTestAccess::playing(engine));
    rig.feed(1);
    rig.render(256, 48000.0);
    EXPECT_TRUE(CaptureTestAccess::playing(engine));
    EXPECT_EQ(rig.left[0], sourceFrame(firstNew).left);
    EXPECT_EQ(rig.right[0], sourceFrame(firstNew).right);
}

INSTANTIATE_TEST_SUITE_P(Changes, Interruption, ::testing::ValuesIn(kInterruptions),
                         [](const ::testing::TestParamInfo<InterruptionCase>& info) { return std::string(info.param.name); });

// A host that stops calling for audio without deactivating: the ring fills
// up, and the first block afterwards plays the newest `target` frames.
TEST(Pause, FirstBlockAfterAPauseSkipsToTheNewestFrames)
{
    Rig rig;
    rig.openAndSynchronise(48000.0);
    rig.feed(600);
    rig.render(256, 48000.0);
    ASSERT_TRUE(CaptureTestAccess::playing(rig.capture()));

    for (int period = 0; period < 400; ++period)
        rig.feed(128);
    EXPECT_EQ(rig.fill(), kRingFrames);

    const uint64_t newest = rig.written() - 512;
    rig.render(256, 48000.0);
    EXPECT_EQ(rig.left[0], sourceFrame(newest).left);
    EXPECT_EQ(rig.right[0], sourceFrame(newest).right);
    EXPECT_EQ(rig.readPosition(), newest + 235);
}

// ---------------------------------------------------------------------------
// Both outputs are cleared at the start of every call, whichever way the call
// ends, and only the block's samples are written; two output pointers to the
// same buffer are harmless.

enum class Path { Resynchronising, NoStream, Waiting, DryAtOnce, DryMidBlock, Playing };

struct PathCase {
    const char* name;
    Path path;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

const PathCase kPaths[] = {
    {"Resynchronising", Path::Resynchronising}, {"NoStream", Path::NoStream}, {"Waiting", Path::Waiting},
    {"DryAtOnce", Path::DryAtOnce},             {"DryMidBlock", Path::DryMidBlock}, {"Playing", Path::Playing},
};

// Brings the rig to the state before a call that takes the given path.
void prepare(Rig& rig, Path path)
{
    Input::Capture& engine = rig.capture();
    switch (path) {
    case Path::Resynchronising:
        rig.openStream();
        rig.feed(1000);
        break;
    case Path::NoStream:
        rig.render(256, 48000.0);
        rig.feed(1000);
        break;
    case Path::Waiting:
        rig.openAndSynchronise(48000.0);
        rig.feed(400);
        break;
    case Path::DryAtOnce:
        rig.openAndSynchronise(48000.0);
        rig.feed(1);
        CaptureTestAccess::startPlaying(engine);
        break;
    case Path::DryMidBlock:
        rig.openAndSynchronise(48000.0);
        rig.feed(100);
        CaptureTestAccess::startPlaying(engine);
        break;
    case Path::Playing:
        rig.openAndSynchronise(48000.0);
        rig.feed(600);
        break;
    }
}

class OutputClearing : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputClearing, EveryBlockSampleIsWrittenAndNothingBeyond)
{
    const PathCase c = GetParam();
    Rig rig;
    prepare(rig, c.path);
    Model model = rig.model();
    const bool synchronised = c.path != Path::Resynchronising && c.path != Path::NoStream;
    const Model::Block expected = model.render(256, 48000.0, rig.written());
    rig.render(256, 48000.0);

    if (synchronised) {
        EXPECT_TRUE(matches(rig, expected));
    } else {
        EXPECT_TRUE(silentBetween(rig, 0, 256));
    }
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_NE(rig.left[i], kSentinel) << i;
        ASSERT_NE(rig.right[i], kSentinel) << i;
    }
    EXPECT_TRUE(untouchedFrom(rig, 256));
    const uint32_t silentFrom = synchronised ? expected.produced : 0;
    EXPECT_TRUE(silentBetween(rig, silentFrom, 256));
    if (c.path == Path::DryMidBlock) {
        EXPECT_GT(expected.produced, 0u);
    }
    if (c.path == Path::Playing) {
        EXPECT_EQ(expected.produced, 256u);
    }
}

TEST_P(OutputClearing, AliasedOutputsAreHarmless)
{
    const PathCase c = GetParam();
    Rig rig;
    prepare(rig, c.path);
    Model model = rig.model();
    const bool synchronised = c.path != Path::Resynchronising && c.path != Path::NoStream;
    const Model::Block expected = model.render(256, 48000.0, rig.written());

    std::vector<float> shared(256 + 16, kSentinel);
    float* outputs[2] = {shared.data(), shared.data()};
    rig.capture().render(outputs, 256, 48000.0);

    for (uint32_t i = 0; i < 256; ++i) {
        if (synchronised && i < expected.produced) {
            ASSERT_TRUE(shared[i] == expected.left[i] || shared[i] == expected.right[i]) << i;
        } else {
            ASSERT_EQ(shared[i], 0.0f) << i;
        }
    }
    for (size_t i = 256; i < shared.size(); ++i)
        ASSERT_EQ(shared[i], kSentinel) << i;
    EXPECT_EQ(rig.readPosition(), synchronised ? model.read : rig.written());
}

INSTANTIATE_TEST_SUITE_P(Paths, OutputClearing, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace render_test
} // namespace DISTRHO
