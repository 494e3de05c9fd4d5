#include "RateLock.hpp"

#include "Interpolation.hpp"

#include <algorithm>
#include <cmath>

namespace DISTRHO {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;
// The smoothers' time constant times the natural frequency (rad/s).
constexpr double kSmoothingPerRadian = 0.09;

} // namespace

void RateLock::reset() noexcept
{
    *this = RateLock();
}

void RateLock::starting() noexcept
{
    measuring_ = true;
    measureCalls_ = 0;
    measured_ = 0.0;
}

void RateLock::ranDry() noexcept
{
    if (played_ >= kStartSeconds)
        afterDryRun_ = true;
}

double RateLock::heldAbove() const noexcept
{
    return reference_ * kStreamRate;
}

double RateLock::bandwidthAfter(double seconds) noexcept
{
    if (seconds <= kWideSeconds)
        return kWideHertz;
    return std::max(kNarrowHertz, kWideHertz * std::exp2(-(seconds - kWideSeconds) / kHalvingSeconds));
}

double RateLock::quietBandwidth(double noiseVariance, double seconds, double budget) noexcept
{
    // The trim's ripple is about Kp = 2 w times the error's noise after the
    // smoothers. White noise of variance sigma^2 seen every dt leaves
    // sigma^2 dt 3 / (16 tau) after three of time constant
    // tau = kSmoothingPerRadian / w; this allows twice that, for noise that
    // is not white. Solved for w at the budget.
    const double perRoot = 2.0 * std::sqrt(noiseVariance * 3.0 * seconds / (8.0 * kSmoothingPerRadian));
    if (!(perRoot > 0.0))
        return kWideHertz;
    return std::pow(budget / perRoot, 2.0 / 3.0) / kTwoPi;
}

void RateLock::update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept
{
    if (frames == 0)
        return;
    const double seconds = frames / hostRate;
    const double targetSeconds = static_cast<double>(target) / kStreamRate;
    if (targetKnown_ && targetSeconds != lastTarget_) {
        // The fill stays where it is; the level the loop holds it at moves
        // to the new target slowly.
        reference_ -= targetSeconds - lastTarget_;
        floor_ = std::max(0.0, floor_ - (targetSeconds - lastTarget_));
    }
    lastTarget_ = targetSeconds;
    targetKnown_ = true;
    const double error0 = static_cast<double>(fill) / kStreamRate - targetSeconds;
    played_ += seconds;

    if (measuring_) {
        // The mean of the calls' errors, through the deliveries' sawtooth.
        ++measureCalls_;
        measured_ += seconds;
        reference_ += (error0 - reference_) / static_cast<double>(measureCalls_);
        // The noise too, where the loop knows none yet: the mean of half
        // the squared steps.
        if (measureCalls_ > 1 && !noiseKnown_) {
            const double change = error0 - lastError_;
            measuredNoise_ += (change * change / 2.0 - measuredNoise_) / static_cast<double>(measureCalls_ - 1);
        }
        trim_ = integral_;
        lastError_ = error0;
        if (measured_ < kMeasureSeconds || measureCalls_ < kMeasureCalls)
            return;
        measuring_ = false;
        if (afterDryRun_) {
            // The loop did not hold the fill: it starts wide again, from
            // the drift it has learnt.
            floor_ = std::clamp(reference_, 0.0, static_cast<double>(kMostHeldFrames) / kStreamRate);
            scheduleStart_ = played_;
            endangered_ = true;
        }
        afterDryRun_ = false;
        if (!noiseKnown_) {
            noise_ = measuredNoise_;
            noiseKnown_ = true;
        }
        std::fill(smoothed_, smoothed_ + kStages, 0.0);
        return;
    }
    // The level moves to the target, or after a run dry no lower than
    // where the fill stood when playing started again.
    const double slew = kReferenceSlew * seconds;
    reference_ -= std::clamp(reference_ - floor_, -slew, slew);
    const double error = error0 - reference_;

    // The error's noise (the sawtooth and jitter of the deliveries) from
    // the steps between calls: half their mean square is the noise's
    // variance, while a fill that moves steadily steps little.
    const double change = error0 - lastError_;
    lastError_ = error0;
    noise_ += (change * change / 2.0 - noise_) * (1.0 - std::exp(-seconds / kNoiseSeconds));
    const double scheduled = played_ - scheduleStart_;
    // While the fill is in danger (after a run dry, or astray) the loop is as
    // wide as the schedule, whatever the noise; otherwise it is as quiet as
    // the noise asks.
    const bool wide = scheduled <= kWideSeconds;
    const double budget = !wide ? kRippleBudget : endangered_ ? kDangerRippleBudget : kWideRippleBudget;
    const double wanted = std::min(bandwidthAfter(scheduled), std::max(kQuietestHertz, quietBandwidth(noise_, seconds, budget)));
    // The bandwidth narrows slowly: a gain that followed the noise measure's
    // own ripple would modulate the trim with it. It takes its first value,
    // from the noise the start measured, at once, and widens at once.
    if (!bandwidthKnown_ || wanted > bandwidth_)
        bandwidth_ = wanted;
    else
        bandwidth_ += (wanted - bandwidth_) * (1.0 - std::exp(-seconds / kBandwidthSeconds));
    bandwidthKnown_ = true;
    if (!wide)
        endangered_ = false;
    const double natural = kTwoPi * bandwidth_;

    const double smoothing = 1.0 - std::exp(-seconds * natural / kSmoothingPerRadian);
    double smoothed = error;
    for (double& stage : smoothed_) {
        stage += (smoothed - stage) * smoothing;
        smoothed = stage;
    }

    // Anti-windup: the integrator does not move further the way the bound
    // already holds the trim, so that it never stores what the trim cannot
    // give and has nothing to unwind once the error turns.
    const double step = natural * natural * smoothed * seconds;
    const double proportional = 2.0 * natural * smoothed;
    const double unbounded = integral_ + step + proportional;
    if (std::fabs(unbounded) <= kBound || (step > 0.0) != (unbounded > 0.0))
        integral_ = std::clamp(integral_ + step, -kBound, kBound);
    trim_ = std::clamp(integral_ + proportional, -kBound, kBound);
    // A fill far from where the loop holds it, beyond what its noise moves
    // the smoothed error (a drift the trim could not follow, a clock that
    // changed), starts the schedule wide again.
    const double smoothedNoise = std::sqrt(noise_ * 3.0 * seconds * natural / (8.0 * kSmoothingPerRadian));
    if (std::fabs(smoothed) > kAstraySeconds + 4.0 * smoothedNoise) {
        scheduleStart_ = played_;
        endangered_ = true;
    }
}

} // namespace DISTRHO
