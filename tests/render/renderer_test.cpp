// The renderer where its arithmetic is fixed: the fill target of a stream in
// device periods, priming, the skip above the target, the proportional law
// and its clamp, running dry, interpolation and its rounding, counters that
// wrap, and the generation rules that keep it silent; each checked against
// values worked out independently of the engine. Every state is reached
// through the engine's own operations: frames through the device callback,
// blocks through render, the device manager's part through its operations.
#include "RenderRig.hpp"

#include "Interpolation.hpp"
#include "RateControl.hpp"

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

// One block of the engine beside the model started from the engine's state;
// the engine must end where the model does.
Model::Block renderBesideModel(Rig& rig, Model& model, uint32_t frames, double hostRate)
{
    const Model::Block expected = model.render(frames, hostRate, rig.written());
    rig.render(frames, hostRate);
    EXPECT_TRUE(matches(rig, expected));
    EXPECT_EQ(rig.readPosition(), model.read);
    EXPECT_EQ(rig.phase(), model.phase);
    EXPECT_EQ(rig.rateTrim(), model.rateTrim);
    EXPECT_EQ(rig.playing(), model.primed);
    return expected;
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
    ASSERT_EQ(targetFor(c.block, c.rate), c.target);
    Rig rig;
    rig.openAndSynchronise(c.rate);
    ASSERT_EQ(rig.feed(c.target - 1), c.target - 1);

    for (int call = 0; call < 2; ++call) {
        rig.render(c.block, c.rate);
        EXPECT_TRUE(silentBetween(rig, 0, c.block));
        EXPECT_FALSE(rig.playing());
        EXPECT_EQ(rig.readPosition(), 0u);
        EXPECT_EQ(rig.written(), c.target - 1);
        EXPECT_EQ(rig.phase(), 0.0);
        EXPECT_EQ(rig.rateTrim(), 0.0);
    }
}

TEST_P(FillTarget, PlaysFromTheOldestFrameInTheCallThatReachesIt)
{
    const TargetCase c = GetParam();
    Rig rig;
    rig.openAndSynchronise(c.rate);
    rig.feed(c.target - 1);
    rig.render(c.block, c.rate);
    ASSERT_FALSE(rig.playing());

    rig.feed(1);
    Model model = rig.model();
    renderBesideModel(rig, model, c.block, c.rate);

    EXPECT_TRUE(rig.playing());
    // At exactly the target the error is 0, and so is the new trim.
    EXPECT_EQ(rig.rateTrim(), 0.0);
    EXPECT_EQ(rig.left[0], sourceFrame(0).left);
    EXPECT_EQ(rig.right[0], sourceFrame(0).right);
    EXPECT_EQ(rig.readPosition(), c.consumedAtTarget);
    EXPECT_TRUE(untouchedFrom(rig, c.block));
}

// A renderer that ran dry waits at least for the block's own target again,
// and while it waits nothing moves: not the read position, not the phase
// (0 since it ran dry), not the trim it had built up.
TEST_P(FillTarget, WaitingAfterRunningDryLeavesTheTrimAlone)
{
    const TargetCase c = GetParam();
    Rig rig;
    rig.startPlaying(c.rate, c.block, 400);
    for (int b = 0; b < 20 && rig.playing(); ++b)
        rig.render(c.block, c.rate);
    ASSERT_FALSE(rig.playing()) << "the ring did not run dry";
    const double trim = rig.rateTrim();
    ASSERT_NE(trim, 0.0);
    const uint64_t stoppedAt = rig.readPosition();

    rig.feed(c.target - 1 - rig.fill());
    for (int call = 0; call < 3; ++call) {
        rig.render(c.block, c.rate);
        EXPECT_TRUE(silentBetween(rig, 0, c.block)) << "call " << call;
        EXPECT_FALSE(rig.playing());
        EXPECT_EQ(rig.readPosition(), stoppedAt);
        EXPECT_EQ(rig.phase(), 0.0);
        EXPECT_EQ(rig.rateTrim(), trim);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, FillTarget, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<TargetCase>& info) { return targetName(info.param); });

// A playing renderer, its phase and trim where playing left them, meets a
// fill level of target + excess.
class SkipAhead : public ::testing::TestWithParam<std::tuple<TargetCase, uint32_t>> {};

TEST_P(SkipAhead, HappensOnlyAboveTargetPlusMargin)
{
    const TargetCase c = std::get<0>(GetParam());
    const uint32_t excess = std::get<1>(GetParam());
    const bool skips = excess > kOverfillMargin;

    Rig rig;
    ASSERT_TRUE(rig.playingWithFill(c.target + excess, c.rate, c.block));
    const double priorTrim = rig.rateTrim();
    const double priorPhase = rig.phase();
    const uint64_t priorRead = rig.readPosition();
    ASSERT_NE(priorTrim, 0.0);
    const uint64_t written = rig.written();

    Model model = rig.model();
    const Model::Block expected = renderBesideModel(rig, model, c.block, c.rate);

    ASSERT_EQ(expected.skipped, skips);
    EXPECT_TRUE(rig.playing());
    if (skips) {
        // Straight to the newest `target` frames, phase 0: the first sample is
        // that frame itself. The fill is then the target, so the error is 0,
        // and the trim keeps smoothing from its old value (no reset).
        EXPECT_EQ(rig.left[0], sourceFrame(written - c.target).left);
        EXPECT_EQ(rig.right[0], sourceFrame(written - c.target).right);
        EXPECT_EQ(rig.rateTrim(), trimAfter(0.0, priorTrim, c.block, c.rate));
    } else {
        // No skip: the block starts where the renderer was, and the error
        // comes from the full fill level.
        EXPECT_EQ(rig.left[0], interpolate(sourceFrame(priorRead).left, sourceFrame(priorRead + 1).left, priorPhase));
        const double raw = static_cast<double>(kOverfillMargin) / c.target * kErrorGain;
        EXPECT_EQ(rig.rateTrim(), trimAfter(std::min(raw, kClamp), priorTrim, c.block, c.rate));
    }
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
    EXPECT_EQ(rig.rateTrim(), trim);
    EXPECT_NEAR(rig.rateTrim(), 1.061e-5, 5e-9);

    // 256 steps of the ratio from phase 0 end at readIndex + phase.
    const double travelled = static_cast<double>(rig.readPosition()) + rig.phase();
    const double ratio = travelled / 256.0;
    EXPECT_NEAR(ratio, 0.9187597, 1e-7);
    EXPECT_NEAR(ratio, 0.91875 * (1.0 + trim), 1e-12);
    EXPECT_EQ(rig.readPosition(), 235u);
    EXPECT_TRUE(rig.playing());
}

// ---------------------------------------------------------------------------
// The error and its clamp.

struct ClampCase {
    const char* name;
    double rate;
    uint32_t block;
    uint32_t fill;
    // Blocks at a fill beyond the clamp before the case's block, towards a
    // trim of this sign (0: none, the trim starts at 0).
    int priorTrimSign;
    double error;  // the error after the clamp
    bool clamped;  // whether the raw error lies beyond +-0.003
};

void PrintTo(const ClampCase& c, std::ostream* out) { *out << c.name; }

const ClampCase kClampCases[] = {
    {"BelowAQuarter_512", 48000.0, 256, 127, 0, -0.003, true},
    {"JustAboveAQuarter_512", 48000.0, 256, 129, 0, (129.0 - 512.0) / 512.0 * 0.004, false},
    {"Above_640", 48000.0, 256, 640, 0, (640.0 - 512.0) / 512.0 * 0.004, false},
    {"BelowSevenQuarters_512", 48000.0, 256, 895, 0, (895.0 - 512.0) / 512.0 * 0.004, false},
    {"AboveSevenQuarters_512", 48000.0, 256, 897, 0, 0.003, true},
    {"BelowSevenQuarters_663", 96000.0, 1024, 1160, 0, (1160.0 - 663.0) / 663.0 * 0.004, false},
    {"AboveSevenQuarters_663", 96000.0, 1024, 1161, 0, 0.003, true},
    {"BelowAQuarter_2074", 48000.0, 2048, 518, 0, -0.003, true},
    {"AboveAQuarter_2074", 48000.0, 2048, 519, 0, (519.0 - 2074.0) / 2074.0 * 0.004, false},
    {"FullWithPriorTrim_704", 44100.0, 512, 2240, -1, 0.003, true},
    // Last: a playing renderer never meets an empty ring at 44100 Hz.
    {"EmptyWithPriorTrim_704", 44100.0, 512, 0, +1, -0.003, true},
};

// The law itself, from a trim of 0 or one near the clamp: one block's
// update, exactly, and never beyond the clamp.
class ErrorClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ErrorClamp, SetsTheTrimFromTheClampedError)
{
    const ClampCase c = GetParam();
    const uint32_t target = targetFor(c.block, c.rate);
    const double raw = (static_cast<double>(c.fill) - target) / target * kErrorGain;
    ASSERT_EQ(std::fabs(raw) > kClamp, c.clamped) << "the table's case is not what its name says";
    ASSERT_EQ(clampedError(c.fill, target), c.error);

    RateControl rate;
    const uint32_t priorFill = c.priorTrimSign > 0 ? 4 * target : 0;
    for (int b = 0; c.priorTrimSign != 0 && b < 400; ++b) {
        rate.update(priorFill, target, c.block, c.rate);
        ASSERT_LE(std::fabs(rate.rateTrim()), kClamp);
    }
    const double before = rate.rateTrim();
    ASSERT_TRUE(c.priorTrimSign == 0 ? before == 0.0 : before * c.priorTrimSign > 0.9 * kClamp);
    rate.update(c.fill, target, c.block, c.rate);
    EXPECT_EQ(rate.rateTrim(), trimAfter(c.error, before, c.block, c.rate));
    EXPECT_LE(std::fabs(rate.rateTrim()), kClamp);
}

// The same law in the engine: a playing renderer meets the case's fill with
// whatever trim playing down to it left, and its block is the model's to the
// bit; every case but the empty ring, which a playing renderer never meets
// at 44100 Hz (it runs dry with the frame before).
class LawInTheEngine : public ::testing::TestWithParam<ClampCase> {};

TEST_P(LawInTheEngine, TheBlockIsTheLawsToTheBit)
{
    const ClampCase c = GetParam();
    ASSERT_LE(c.fill, targetFor(c.block, c.rate) + kOverfillMargin) << "a skip would replace the fill";
    Rig rig;
    ASSERT_TRUE(rig.playingWithFill(c.fill, c.rate, c.block));
    const double before = rig.rateTrim();
    Model model = rig.model();
    renderBesideModel(rig, model, c.block, c.rate);
    EXPECT_EQ(rig.rateTrim(), trimAfter(c.error, before, c.block, c.rate));
}

INSTANTIATE_TEST_SUITE_P(Fills, ErrorClamp, ::testing::ValuesIn(kClampCases),
                         [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Fills, LawInTheEngine, ::testing::ValuesIn(std::begin(kClampCases), std::end(kClampCases) - 1),
                         [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// At 44100 Hz with rateTrim 0 and phase 0 the renderer passes frames through.

class PassThrough : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PassThrough, OutputEqualsTheRingFrameForFrame)
{
    const uint32_t block = GetParam();
    const uint32_t target = targetFor(block, 44100.0);
    Rig rig;
    rig.openAndSynchronise(44100.0);
    rig.feed(target);
    uint64_t position = 0;
    for (int b = 0; b < 6; ++b) {
        rig.render(block, 44100.0);
        ASSERT_EQ(rig.rateTrim(), 0.0) << "block " << b;
        ASSERT_EQ(rig.phase(), 0.0) << "block " << b;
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
// Running dry at the exact boundary: a playing renderer with a few frames
// left, far below a quarter of the target, so the error is clamped.
// 192000 Hz: ratio about 0.2297, step 0 four times out of five, then 1, yet
//            every output frame needs 2 frames in the ring.
// 8000 Hz:   ratio about 5.51; steps of 5 and 6, each needing that many.

struct DryCase {
    double rate;
    uint32_t block;
    uint32_t fill;
    bool playsSome; // whether any output frame finds what it needs
};

std::string dryName(const DryCase& c) { return rateName(c.rate, c.block) + "_fill" + std::to_string(c.fill); }

void PrintTo(const DryCase& c, std::ostream* out) { *out << dryName(c); }

const DryCase kDryCases[] = {
    {192000.0, 64, 1, false}, // step 0 still needs 2
    {192000.0, 64, 2, true},  // steps of 0 until one of 1 leaves 1 frame
    {192000.0, 64, 3, true},
    {8000.0, 256, 4, false},  // needs 5 or 6, more than the 2 of the interpolation
    {8000.0, 256, 6, true},
    {8000.0, 256, 11, true},
    {8000.0, 256, 17, true},
};

class RunningDry : public ::testing::TestWithParam<DryCase> {};

TEST_P(RunningDry, StopsAtTheFrameThatLacksItsNeighbours)
{
    const DryCase c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.playingWithFill(c.fill, c.rate, c.block));
    const double trimBefore = rig.rateTrim();
    const double phaseBefore = rig.phase();
    const uint64_t readBefore = rig.readPosition();

    Model model = rig.model();
    const Model::Block expected = renderBesideModel(rig, model, c.block, c.rate);

    EXPECT_TRUE(expected.ranDry);
    EXPECT_EQ(expected.produced > 0, c.playsSome);
    if (c.playsSome) {
        EXPECT_EQ(rig.left[0], interpolate(sourceFrame(readBefore).left, sourceFrame(readBefore + 1).left, phaseBefore));
        EXPECT_EQ(rig.right[0], interpolate(sourceFrame(readBefore).right, sourceFrame(readBefore + 1).right, phaseBefore));
    }
    EXPECT_TRUE(silentBetween(rig, expected.produced, c.block));
    EXPECT_FALSE(rig.playing());
    EXPECT_EQ(rig.phase(), 0.0);
    // The trim set before the loop survives the underrun.
    EXPECT_EQ(rig.rateTrim(), trimAfter(-kClamp, trimBefore, c.block, c.rate));
    EXPECT_NE(rig.rateTrim(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Fills, RunningDry, ::testing::ValuesIn(kDryCases),
                         [](const ::testing::TestParamInfo<DryCase>& info) { return dryName(info.param); });

// ---------------------------------------------------------------------------
// A call with 0 frames (host at 48000 Hz: the target is the minimum, 512,
// and the skip threshold 2048): it writes nothing and leaves the trim (the
// smoother's decay is 1), but primes and skips as any call does.

struct ZeroCase {
    const char* name;
    bool playing;  // a playing renderer (else one waiting since it synchronised)
    uint32_t fill;
    bool primedAfter;
    bool skips;    // to the newest 512 frames
};

void PrintTo(const ZeroCase& c, std::ostream* out) { *out << c.name; }

const ZeroCase kZeroCases[] = {
    {"WaitingBelowTheMinimum", false, 511, false, false},
    {"WaitingAtTheMinimum", false, 512, true, false},
    {"WaitingFarAboveTheSkipThreshold", false, 9000, true, true},
    {"PlayingNearlyEmpty", true, 3, true, false},
    {"PlayingAtTheSkipThreshold", true, 2048, true, false},
    {"PlayingAboveTheSkipThreshold", true, 2049, true, true},
};

class ZeroFrames : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroFrames, WritesNothingAndLeavesTheTrim)
{
    const ZeroCase c = GetParam();
    Rig rig;
    if (c.playing) {
        ASSERT_TRUE(rig.playingWithFill(c.fill, 48000.0, 256));
        ASSERT_NE(rig.rateTrim(), 0.0);
        ASSERT_NE(rig.phase(), 0.0);
    } else {
        rig.openAndSynchronise(48000.0);
        rig.feed(c.fill);
    }
    const double trim = rig.rateTrim();
    const double phase = rig.phase();
    const uint64_t read = rig.readPosition();
    const uint64_t written = rig.written();

    rig.render(0, 48000.0);

    EXPECT_TRUE(untouchedFrom(rig, 0));
    EXPECT_EQ(rig.playing(), c.primedAfter);
    EXPECT_EQ(rig.readPosition(), c.skips ? written - 512 : read);
    EXPECT_EQ(rig.phase(), c.skips ? 0.0 : phase);
    EXPECT_EQ(rig.rateTrim(), trim);
    EXPECT_EQ(rig.written(), written);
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

// The kernel the engine plays with, at a read position between two frames
// with the row's phase.
TEST_P(InterpolationRounding, RoundsOnceFromDouble)
{
    const RoundingCase c = GetParam();
    ASSERT_EQ(interpolate(c.left0, c.left1, c.phase), c.left);
    ASSERT_EQ(interpolate(c.right0, c.right1, c.phase), c.right);
    ASSERT_TRUE(allDouble(c.left0, c.left1, c.phase) != c.left || allDouble(c.right0, c.right1, c.phase) != c.right);

    std::vector<RingFrame> ring(CaptureRing::kFrames, RingFrame{0.0f, 0.0f});
    // Across the ring's end: the slots of 32767 and 32768.
    ring[kRingMask] = RingFrame{c.left0, c.right0};
    ring[0] = RingFrame{c.left1, c.right1};
    ReadPosition position{kRingMask, c.phase};
    float left = kSentinel, right = kSentinel;
    LinearInterpolator().play(ring.data(), position, Advance(kSourceRate / 48000.0, 0.0), &left, &right, 1);

    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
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
// block by block at several host settings, the counters starting where they
// wrap past 2^32 during the run. Then the recovery: silent and still while
// the device is, and playing on from the frame where it stopped once the
// device is back.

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

TEST_P(Streaming, MatchesTheModelBlockByBlockUntilTheRingRunsDry)
{
    const StreamSetting s = std::get<0>(GetParam());
    const uint32_t start = std::get<1>(GetParam());
    const uint32_t target = targetFor(s.block, s.rate);

    Rig rig(s.block);
    rig.startAt(start);
    rig.openAndSynchronise(s.rate);
    ASSERT_EQ(rig.ring().written(), start);
    ASSERT_EQ(rig.ring().read(), start);

    Model model = rig.model();
    // A device 300 ppm fast, in 128-frame periods; an outage long enough to
    // run the ring dry, then long enough to prime again.
    const double framesPerBlock = kSourceRate / s.rate * s.block * 1.0003;
    const int steady = 25;
    const int outage = static_cast<int>(std::ceil(2.5 * target / framesPerBlock)) + 1;
    const int recovery = static_cast<int>(std::ceil((2.0 * target + 2048) / framesPerBlock)) + 20;
    double owed = 0.0;
    int skips = 0, played = 0;
    bool dry = false, resumed = false;
    uint64_t stoppedAt = 0;
    double trimAtStop = 0.0;

    // Enough to prime and to skip ahead at once.
    rig.feed(target + kOverfillMargin + 64);
    for (int b = 0; b < steady + outage + recovery; ++b) {
        const bool silentDevice = b >= steady && b < steady + outage;
        owed += framesPerBlock;
        while (owed >= kPeriod) {
            if (!silentDevice) {
                ASSERT_EQ(rig.feed(kPeriod), kPeriod);
            }
            owed -= kPeriod;
        }
        if (!dry) {
            SCOPED_TRACE("block " + std::to_string(b));
            const Model::Block expected = renderBesideModel(rig, model, s.block, s.rate);
            ASSERT_FALSE(HasFailure());
            skips += expected.skipped;
            played += expected.played;
            dry = expected.ranDry;
            ASSERT_TRUE(!dry || silentDevice) << "ran dry while the device delivered";
            stoppedAt = rig.readPosition();
            trimAtStop = rig.rateTrim();
            continue;
        }
        const uint64_t readBefore = rig.readPosition();
        rig.render(s.block, s.rate);
        if (!resumed && !rig.playing()) {
            // Waiting: nothing moves, and nothing plays.
            ASSERT_TRUE(silentBetween(rig, 0, s.block)) << "block " << b;
            ASSERT_EQ(rig.readPosition(), stoppedAt) << "block " << b;
            ASSERT_EQ(rig.rateTrim(), trimAtStop) << "block " << b;
            ASSERT_EQ(rig.phase(), 0.0) << "block " << b;
            continue;
        }
        if (!resumed) {
            // From the oldest frame, where it stopped, at phase 0.
            ASSERT_FALSE(silentDevice) << "played again while the device was silent, block " << b;
            EXPECT_EQ(rig.left[0], sourceFrame(stoppedAt).left);
            EXPECT_EQ(rig.right[0], sourceFrame(stoppedAt).right);
            resumed = true;
        } else {
            // The device is steady again: every block plays in full, from
            // where the last one ended.
            ASSERT_TRUE(rig.playing()) << "ran dry again at block " << b;
            ASSERT_GT(rig.readPosition(), readBefore);
            ASSERT_NE(rig.left[s.block - 1], 0.0f) << "block " << b;
        }
        ++played;
    }
    // The scenario covered what it was written for.
    EXPECT_EQ(skips, 1);
    EXPECT_TRUE(dry) << "the outage did not run the ring dry";
    EXPECT_TRUE(resumed) << "playback did not resume after the outage";
    EXPECT_GE(played, steady + 20);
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
// The generation rules.

TEST(Synchronisation, FirstCallAfterConstructionResynchronisesInSilence)
{
    Rig rig;
    Input::Capture& engine = rig.capture();
    ASSERT_EQ(CaptureTestAccess::generation(engine), 1u);
    ASSERT_EQ(CaptureTestAccess::renderGeneration(engine), 0u);
    // A stream already published under generation 1 and frames already in
    // the ring, more than the target.
    rig.openStream();
    rig.feed(1000);

    rig.render(256, 48000.0);
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    EXPECT_EQ(CaptureTestAccess::renderGeneration(engine), 1u);
    EXPECT_EQ(rig.ring().read(), 1000u);
    EXPECT_EQ(rig.ring().written(), 1000u);
    EXPECT_FALSE(rig.playing());
    EXPECT_EQ(rig.phase(), 0.0);
    EXPECT_EQ(rig.rateTrim(), 0.0);

    // Then it waits for the target and plays the first frame after the
    // resynchronisation.
    rig.feed(511);
    rig.render(256, 48000.0);
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    rig.feed(1);
    rig.render(256, 48000.0);
    EXPECT_TRUE(rig.playing());
    EXPECT_EQ(rig.left[0], sourceFrame(1000).left);
    EXPECT_EQ(rig.right[0], sourceFrame(1000).right);
}

// A cycle that finds the stream no longer wanted under the generation it
// takes closes it (the generation stays: the change moved it already) and
// starts the wanted one under that generation.
void reopenUnderTheNewGeneration(Input::Capture& e)
{
    const uint32_t snapshot = CaptureTestAccess::generation(e);
    CaptureTestAccess::streamClosing(e, snapshot);
    CaptureTestAccess::streamStarting(e, snapshot);
    CaptureTestAccess::streamStarted(e, snapshot);
}

struct NoStreamCase {
    const char* name;
    // What left the engine without a stream it may play.
    std::function<void(Input::Capture&)> apply;
    // What the device manager's next cycle does about it.
    std::function<void(Input::Capture&)> nextCycle;
};

void PrintTo(const NoStreamCase& c, std::ostream* out) { *out << c.name; }

const NoStreamCase kNoStreamCases[] = {
    {"NoStreamOpen", [](Input::Capture&) {}, [](Input::Capture& e) { CaptureTestAccess::openStream(e); }},
    // The device manager took the generation, the selection changed, and
    // the stream it then started carries the generation before.
    {"StreamOfAnEarlierGeneration",
     [](Input::Capture& e) {
         const uint32_t snapshot = CaptureTestAccess::generation(e);
         e.select("another LX-4");
         CaptureTestAccess::streamStarting(e, snapshot);
         CaptureTestAccess::streamStarted(e, snapshot);
     },
     reopenUnderTheNewGeneration},
    // A generation that no longer fits in 16 bits.
    {"NoStreamAfterManyDeactivations",
     [](Input::Capture& e) {
         for (int n = 0; n < 65540; ++n)
             e.deactivate();
     },
     [](Input::Capture& e) {
         e.activate();
         CaptureTestAccess::openStream(e);
     }},
};

class WithoutAValidStream : public ::testing::TestWithParam<NoStreamCase> {};

TEST_P(WithoutAValidStream, EveryCallIsSilentAndTheReadIndexFollows)
{
    const NoStreamCase& c = GetParam();
    Rig rig;
    Input::Capture& engine = rig.capture();
    c.apply(engine);
    for (int call = 0; call < 5; ++call) {
        rig.feed(900 + 300 * call);
        const uint32_t writeBefore = rig.ring().written();
        rig.render(256, 48000.0);
        EXPECT_TRUE(silentBetween(rig, 0, 256)) << "call " << call;
        EXPECT_EQ(rig.ring().read(), writeBefore) << "call " << call;
        EXPECT_EQ(CaptureTestAccess::renderGeneration(engine), CaptureTestAccess::generation(engine));
        EXPECT_FALSE(rig.playing());
        EXPECT_EQ(rig.phase(), 0.0);
        EXPECT_EQ(rig.rateTrim(), 0.0);
    }
    // Nothing stays behind in the ring.
    EXPECT_EQ(rig.fill(), 0u);

    // A stream started under the generation that stands now plays.
    c.nextCycle(engine);
    rig.render(256, 48000.0);
    const uint64_t first = rig.written();
    rig.feed(512);
    rig.render(256, 48000.0);
    EXPECT_TRUE(rig.playing());
    EXPECT_EQ(rig.left[0], sourceFrame(first).left);
}

INSTANTIATE_TEST_SUITE_P(Counters, WithoutAValidStream, ::testing::ValuesIn(kNoStreamCases),
                         [](const ::testing::TestParamInfo<NoStreamCase>& info) { return std::string(info.param.name); });

// What happens while the renderer is playing, and what the device manager
// does about it in its next cycle.
struct InterruptionCase {
    const char* name;
    std::function<void(Input::Capture&)> interrupt;
    std::function<void(Input::Capture&)> nextCycle;
};

void PrintTo(const InterruptionCase& c, std::ostream* out) { *out << c.name; }

const InterruptionCase kInterruptions[] = {
    // A selection change: the generation moves, the old stream stays
    // published under the old generation until the manager's cycle.
    {"Selection", [](Input::Capture& e) { e.select("another LX-4"); }, reopenUnderTheNewGeneration},
    // A deactivation, the same for the renderer.
    {"Deactivation", [](Input::Capture& e) { e.deactivate(); },
     [](Input::Capture& e) {
         e.activate();
         reopenUnderTheNewGeneration(e);
     }},
    // The manager already restarted the stream under the new generation
    // before the renderer saw the change.
    {"SelectionAndNewStream",
     [](Input::Capture& e) {
         e.select("another LX-4");
         reopenUnderTheNewGeneration(e);
     },
     [](Input::Capture&) {}},
    // The manager closed the stream, which nothing announced: the
    // generation moves as well, and the next cycle opens it again.
    {"StreamClosed", [](Input::Capture& e) { CaptureTestAccess::closeStream(e); },
     [](Input::Capture& e) { CaptureTestAccess::openStream(e); }},
    // Only the stream is gone, the generation as it was: a close named with
    // a generation that never was (0), so that it moves nothing. No cycle of
    // the manager closes so; it shows that every call, playing or not, asks
    // for the stream as well as the generation.
    {"StreamGoneAlone", [](Input::Capture& e) { CaptureTestAccess::streamClosing(e, 0); },
     [](Input::Capture& e) { CaptureTestAccess::openStream(e); }},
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
        ASSERT_TRUE(rig.playing());
        rig.feed(235);
    }
    ASSERT_NE(rig.rateTrim(), 0.0);
    ASSERT_NE(rig.phase(), 0.0);

    c.interrupt(engine);
    rig.feed(600); // above the target: it must not be played
    rig.render(256, 48000.0);
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    EXPECT_EQ(rig.fill(), 0u);
    EXPECT_FALSE(rig.playing());
    EXPECT_EQ(rig.rateTrim(), 0.0);
    EXPECT_EQ(rig.phase(), 0.0);

    c.nextCycle(engine);
    const uint64_t firstNew = rig.written();
    rig.render(256, 48000.0); // resynchronises again if the stream was not current
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    rig.feed(511);
    rig.render(256, 48000.0);
    EXPECT_TRUE(silentBetween(rig, 0, 256));
    EXPECT_FALSE(rig.playing());
    rig.feed(1);
    rig.render(256, 48000.0);
    EXPECT_TRUE(rig.playing());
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
    ASSERT_TRUE(rig.playing());

    for (int period = 0; period < 400; ++period)
        rig.feed(kPeriod);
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
        ASSERT_TRUE(rig.playingWithFill(1, 48000.0, 256));
        break;
    case Path::DryMidBlock:
        ASSERT_TRUE(rig.playingWithFill(100, 48000.0, 256));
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
    ASSERT_FALSE(HasFatalFailure());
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
        EXPECT_LT(expected.produced, 256u);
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
    ASSERT_FALSE(HasFatalFailure());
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
