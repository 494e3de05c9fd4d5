// The locked rate loop on its own, driven by a model of the ring: the fill
// grows with the device's clock and falls with the trimmed ratio, block by
// block, and the loop sees it as a render call finds it (whole frames, and
// with the sawtooth of bursty deliveries where a case asks for one). Each
// case states a property and its tolerance; the figures the loop reaches are
// printed with its failures.
#include "RateLock.hpp"
#include "RateTrim.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace DISTRHO {
namespace {

constexpr double kStreamRate = 44100.0;
constexpr double kHostRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kTarget = 512;
constexpr double kBlockSeconds = kBlock / kHostRate;
constexpr double kBound = 0.003;

// The ring as the loop sees it: `level` frames (the fill's middle) moved by
// the device's clock against the trimmed ratio each block, plus what the
// deliveries' sawtooth adds at the call's instant.
struct RingModel {
    double level = kTarget;
    double seconds = 0.0;
    uint32_t target = kTarget;
    // Deliveries of `burst` frames: the fill a call finds stands up to half
    // a burst above or below the middle, by the phase of the delivery.
    uint32_t burst = 0;

    uint32_t found() const
    {
        double sawtooth = 0.0;
        if (burst > 0) {
            const double phase = std::fmod(seconds * kStreamRate / burst, 1.0);
            sawtooth = burst * (0.5 - phase);
        }
        return static_cast<uint32_t>(std::lround(std::max(0.0, level + sawtooth)));
    }
    // One block: the loop updates, then the block plays at its trim while
    // the device delivers at 44100 x (1 + drift).
    void step(RateLock& loop, double drift)
    {
        loop.update(found(), target, kBlock, kHostRate);
        level += kStreamRate * kBlockSeconds * (drift - loop.rateTrim());
        seconds += kBlockSeconds;
    }
};

// What a run saw from `from` seconds on.
struct Observed {
    double meanTrim = 0.0;
    double meanError = 0.0; // level - target, frames
    double lowestTrim = 1.0, highestTrim = -1.0;
    double worstExcessPitch = 0.0; // |trim - drift| beyond |drift|, over the whole run
    double largestError = 0.0;     // |level - target| from `from` on
};

// Plays `seconds` with the drift `driftAt(t)`, measuring from `from` on.
Observed play(RateLock& loop, RingModel& ring, double seconds, double from, const std::function<double(double)>& driftAt)
{
    Observed run;
    uint64_t counted = 0;
    const double end = ring.seconds + seconds;
    const double measureFrom = ring.seconds + from;
    while (ring.seconds < end) {
        const double drift = driftAt(ring.seconds);
        ring.step(loop, drift);
        const double trim = loop.rateTrim();
        run.worstExcessPitch = std::max(run.worstExcessPitch, std::fabs(trim - drift) - std::fabs(drift));
        if (ring.seconds < measureFrom)
            continue;
        run.meanTrim += trim;
        run.meanError += ring.level - ring.target;
        run.lowestTrim = std::min(run.lowestTrim, trim);
        run.highestTrim = std::max(run.highestTrim, trim);
        run.largestError = std::max(run.largestError, std::fabs(ring.level - ring.target));
        ++counted;
    }
    run.meanTrim /= static_cast<double>(counted);
    run.meanError /= static_cast<double>(counted);
    return run;
}

std::function<double(double)> constant(double drift)
{
    return [drift](double) { return drift; };
}

void PrintTo(const Observed& run, std::ostream* out)
{
    *out << "mean trim " << run.meanTrim * 1e6 << " ppm, trim " << run.lowestTrim * 1e6 << " to "
         << run.highestTrim * 1e6 << " ppm, mean fill error " << run.meanError << " frames, largest "
         << run.largestError << ", worst pitch beyond the drift " << run.worstExcessPitch * 1e6 << " ppm";
}

std::string describe(const Observed& run)
{
    return ::testing::PrintToString(run);
}

// ---- locking --------------------------------------------------------------

class RateLockDrift : public ::testing::TestWithParam<double> {};

// The trim settles on the drift and the fill on its target: no offset of
// drift / 0.004 x target as the proportional law leaves. Within 0.5 ppm and
// 1 frame after five minutes, and the pitch never more than 100 ppm further
// off than the drift itself while it locks.
TEST_P(RateLockDrift, SettlesOnTheDriftWithTheFillAtItsTarget)
{
    const double drift = GetParam() * 1e-6;
    RateLock loop;
    RingModel ring;
    loop.starting();
    const Observed run = play(loop, ring, 300.0, 270.0, constant(drift));
    EXPECT_NEAR(run.meanTrim, drift, 0.5e-6) << describe(run);
    EXPECT_NEAR(run.meanError, 0.0, 1.0) << describe(run);
    EXPECT_LE(run.largestError, 1.0) << describe(run);
    EXPECT_LE(run.worstExcessPitch, 100e-6) << describe(run);
    EXPECT_NEAR(loop.learntDrift(), drift, 0.5e-6) << describe(run);
}

INSTANTIATE_TEST_SUITE_P(Drifts, RateLockDrift, ::testing::Values(-2500.0, -1000.0, -100.0, 0.0, 100.0, 1000.0, 2500.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             const long ppm = std::lround(info.param);
                             return (ppm < 0 ? "Minus" : "Plus") + std::to_string(std::labs(ppm)) + "ppm";
                         });

// While the loop learns a large drift, the fill leaves its target by less
// than a block's headroom (192 frames at 48000/256), so the ring does not
// run dry: the wide start is wide enough.
TEST(RateLock, LearnsALargeDriftWithinTheHeadroom)
{
    for (const double ppm : {-3000.0, 3000.0}) {
        RateLock loop;
        RingModel ring;
        loop.starting();
        const Observed run = play(loop, ring, 60.0, 0.0, constant(ppm * 1e-6));
        EXPECT_LT(run.largestError, 150.0) << ppm << " ppm: " << describe(run);
    }
}

// ---- the bound and the integrator ------------------------------------------

// A device further off than the trim can follow: the trim stays at the
// bound, and so does what the integrator has learnt (it never stores more
// than the trim can give). Once the drift comes back within reach the loop
// drains what the fill gained, and leaves the bound as the fill nears its
// target, not long after it has passed it: the fill falls less than the
// headroom below the target (192 frames at 48000/256).
TEST(RateLock, StaysWithinTheBoundAndUnwindsWithoutRunningTheRingDry)
{
    RateLock loop;
    RingModel ring;
    loop.starting();
    for (double t = 0.0; t < 60.0; t += kBlockSeconds) {
        ring.step(loop, 5000e-6);
        ASSERT_LE(std::fabs(loop.rateTrim()), kBound);
        ASSERT_LE(std::fabs(loop.learntDrift()), kBound);
    }
    EXPECT_EQ(loop.rateTrim(), kBound);
    ASSERT_GT(ring.level - ring.target, 1000.0) << "the fill should have climbed while the trim was bounded";
    double lowest = ring.level;
    double back = -1.0, left = -1.0;
    for (double t = 0.0; t < 200.0; t += kBlockSeconds) {
        ring.step(loop, 1000e-6);
        lowest = std::min(lowest, ring.level);
        if (back < 0.0 && ring.level <= ring.target + 2.0)
            back = t;
        if (left < 0.0 && loop.rateTrim() < kBound)
            left = t;
    }
    ASSERT_GE(back, 0.0) << "the fill never came back to its target";
    EXPECT_LT(left, back + 1.0) << "the trim stayed at the bound after the fill had come back";
    EXPECT_GT(lowest, ring.target - 150.0);
    EXPECT_NEAR(ring.level, ring.target, 2.0);
    EXPECT_NEAR(loop.rateTrim(), 1000e-6, 1e-6);
}

// ---- starting ---------------------------------------------------------------

// Playing starts with the fill away from its target (a delivery's phase, the
// start level): the loop does not correct that at a pitch off by more than
// its slew (60 ppm) and 20 ppm beyond the drift, and brings the fill within
// 2 frames of the target in the time that slew needs and a minute and a half
// more.
TEST(RateLock, StartsAwayFromTheTargetWithoutAPitchJump)
{
    for (const double offset : {-100.0, 100.0}) {
        for (const double ppm : {-1000.0, 0.0, 1000.0}) {
            RateLock loop;
            RingModel ring;
            ring.level = kTarget + offset;
            loop.starting();
            const double slewSeconds = std::fabs(offset) / (kStreamRate * RateLock::kReferenceSlew);
            const Observed run = play(loop, ring, slewSeconds + 150.0, slewSeconds + 90.0, constant(ppm * 1e-6));
            EXPECT_LE(run.worstExcessPitch, RateLock::kReferenceSlew + 20e-6)
                << offset << " frames, " << ppm << " ppm: " << describe(run);
            EXPECT_LE(run.largestError, 2.0) << offset << " frames, " << ppm << " ppm: " << describe(run);
        }
    }
}

// A target that moves while playing (a burst raised it, a late delivery
// added its allowance) moves the fill to it at the slew, not at once.
TEST(RateLock, ATargetThatMovesIsFollowedAtTheSlew)
{
    RateLock loop;
    RingModel ring;
    loop.starting();
    play(loop, ring, 200.0, 0.0, constant(300e-6));
    ring.target = kTarget + 150;
    const Observed run = play(loop, ring, 200.0, 150.0, constant(300e-6));
    EXPECT_LE(run.worstExcessPitch, RateLock::kReferenceSlew + 20e-6) << describe(run);
    EXPECT_LE(run.largestError, 2.0) << describe(run);
}

// After the ring ran dry, the target did not hold what the deliveries and
// blocks ask: the loop holds the fill where playing started again rather
// than draining it back to where it ran dry.
TEST(RateLock, HoldsTheFillWherePlayingStartsAfterRunningDry)
{
    RateLock loop;
    RingModel ring;
    loop.starting();
    play(loop, ring, 30.0, 0.0, constant(-200e-6));
    loop.ranDry();
    ring.level = kTarget + 300;
    loop.starting();
    const Observed run = play(loop, ring, 120.0, 60.0, constant(-200e-6));
    EXPECT_NEAR(run.meanError, 300.0, 3.0) << describe(run);
    EXPECT_NEAR(run.meanTrim, -200e-6, 1e-6) << describe(run);
    EXPECT_LE(run.worstExcessPitch, 100e-6) << describe(run);
}

// In the first second of playing the target is still being raised to the
// deliveries' measure; a dry ring then says nothing of it, and the loop
// moves the fill to the target as usual.
TEST(RateLock, ARunDryInTheFirstSecondHoldsNothing)
{
    RateLock loop;
    RingModel ring;
    loop.starting();
    play(loop, ring, 0.5, 0.0, constant(0.0));
    loop.ranDry();
    ring.level = kTarget + 300;
    loop.starting();
    const double slewSeconds = 300.0 / (kStreamRate * RateLock::kReferenceSlew);
    const Observed run = play(loop, ring, slewSeconds + 150.0, slewSeconds + 90.0, constant(0.0));
    EXPECT_LE(run.largestError, 2.0) << describe(run);
}

// ---- drift that changes, and bursts -----------------------------------------

// A device clock that wanders as it warms up (0 to 100 ppm over 200 s) is
// followed: the trim lags the drift by less than 5 ppm and the fill stays
// within 10 frames of its target.
TEST(RateLock, FollowsADriftThatChanges)
{
    RateLock loop;
    RingModel ring;
    loop.starting();
    play(loop, ring, 100.0, 0.0, constant(0.0));
    const auto warming = [](double t) { return std::min(100e-6, 0.5e-6 * (t - 100.0)); };
    double worstLag = 0.0, worstError = 0.0;
    while (ring.seconds < 500.0) {
        ring.step(loop, warming(ring.seconds));
        worstLag = std::max(worstLag, std::fabs(loop.rateTrim() - warming(ring.seconds)));
        worstError = std::max(worstError, std::fabs(ring.level - ring.target));
    }
    EXPECT_LT(worstLag, 5e-6);
    EXPECT_LT(worstError, 10.0);
    EXPECT_NEAR(ring.level, ring.target, 1.0);
}

// Deliveries of 1024 frames draw a sawtooth of +-512 frames on the fill a
// call finds. The loop holds the sawtooth's middle at the target and does
// not follow the sawtooth: the trim moves by less than 20 ppm peak to peak
// once the loop is narrow.
TEST(RateLock, HoldsTheMiddleOfABurstySawtooth)
{
    RateLock loop;
    RingModel ring;
    ring.burst = 1024;
    loop.starting();
    const Observed run = play(loop, ring, 400.0, 300.0, constant(300e-6));
    EXPECT_NEAR(run.meanError, 0.0, 3.0) << describe(run);
    EXPECT_LT(run.highestTrim - run.lowestTrim, 20e-6) << describe(run);
    EXPECT_NEAR(run.meanTrim, 300e-6, 1e-6) << describe(run);
}

// ---- reset --------------------------------------------------------------------

uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A reset forgets the drift, the level held and the schedule: the loop then
// answers the same fills with the same trims, bit for bit, as a new one.
TEST(RateLock, ResetForgetsEverything)
{
    RateLock used;
    RingModel ring;
    used.starting();
    play(used, ring, 90.0, 0.0, constant(1500e-6));
    used.ranDry();
    used.reset();
    EXPECT_EQ(used.rateTrim(), 0.0);
    RateLock fresh;
    used.starting();
    fresh.starting();
    RingModel a, b;
    a.burst = b.burst = 256;
    for (int i = 0; i < 20000; ++i) {
        a.step(used, -700e-6);
        b.step(fresh, -700e-6);
        ASSERT_EQ(bitsOf(used.rateTrim()), bitsOf(fresh.rateTrim())) << "block " << i;
    }
}

// ---- the seam -----------------------------------------------------------------

// Through the renderer's seam the proportional law is RateControl's, bit
// for bit, with one smoothing stage and with three, whatever the fills,
// blocks and rates; and the locked law is RateLock's.
TEST(RateLaws, EachLawIsItsOwnTypeBitForBit)
{
    uint64_t z = 0x9e3779b97f4a7c15ull;
    const auto next = [&z] {
        z ^= z << 13;
        z ^= z >> 7;
        z ^= z << 17;
        return z;
    };
    const double rates[] = {8000.0, 44100.0, 48000.0, 96000.0, 192000.0};
    for (const unsigned stages : {1u, 3u}) {
        RateTrim proportional(RateLaw::Proportional, stages);
        RateTrim locked(RateLaw::Locked, stages);
        RateControl law(stages);
        RateLock loop;
        locked.starting();
        loop.starting();
        EXPECT_EQ(proportional.ramped(), stages > 1);
        for (int i = 0; i < 50000; ++i) {
            const uint32_t target = 512 + static_cast<uint32_t>(next() % 4096);
            const uint32_t fill = static_cast<uint32_t>(next() % (2 * target + 1));
            const uint32_t frames = static_cast<uint32_t>(next() % 4097);
            const double rate = rates[next() % 5];
            proportional.update(fill, target, frames, rate);
            law.update(fill, target, frames, rate);
            locked.update(fill, target, frames, rate);
            loop.update(fill, target, frames, rate);
            ASSERT_EQ(bitsOf(proportional.rateTrim()), bitsOf(law.rateTrim())) << "update " << i;
            ASSERT_EQ(bitsOf(locked.rateTrim()), bitsOf(loop.rateTrim())) << "update " << i;
        }
    }
}

TEST(RateLaws, TheLawsGoByTheSettingsNames)
{
    EXPECT_EQ(rateLawNamed("proportional"), RateLaw::Proportional);
    EXPECT_EQ(rateLawNamed("locked"), RateLaw::Locked);
    for (const char* other : {"", "Locked", "lock", "proportional ", "pll"})
        EXPECT_EQ(rateLawNamed(other), std::nullopt) << '"' << other << '"';
    EXPECT_EQ(rateLawNamed(nullptr), std::nullopt);
}

} // namespace
} // namespace DISTRHO
