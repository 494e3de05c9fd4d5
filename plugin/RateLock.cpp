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
    std::fill(smoothed_, smoothed_ + kStages, 0.0);
    integral_ = 0.0;
    trim_ = 0.0;
    played_ = 0.0;
    noise_ = 0.0;
    bandwidth_ = kWideHertz;
    heldAbove_ = 0.0;
    ranDry_ = false;
    reference_ = 0.0;
    calls_ = 0;
}


double RateLock::bandwidthAfter(double seconds) noexcept
{
    if (seconds <= kWideSeconds)
        return kWideHertz;
    return std::max(kNarrowHertz, kWideHertz * std::exp2(-(seconds - kWideSeconds) / kHalvingSeconds));
}

double RateLock::quietBandwidth(double noiseVariance, double seconds) noexcept
{
    // The trim's ripple is about Kp x the error's noise after the smoothers:
    // 2 w sigma sqrt(2 B dt), B = 3 / (16 tau) the smoothers' noise
    // bandwidth, tau = kSmoothingPerRadian / w. Solved for w at the budget.
    const double perRoot = 2.0 * std::sqrt(noiseVariance * 3.0 * seconds / (8.0 * kSmoothingPerRadian));
    if (!(perRoot > 0.0))
        return kWideHertz;
    return std::pow(kRippleBudget / perRoot, 2.0 / 3.0) / kTwoPi;
}

void RateLock::update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept
{
    if (frames == 0)
        return;
    const double seconds = frames / hostRate;
    const double above = static_cast<double>(fill) - static_cast<double>(target);
    if (ranDry_) {
        heldAbove_ = std::clamp(std::max(heldAbove_, above), 0.0, kMostHeldAbove);
        ranDry_ = false;
    }
    const double error0 = (above - heldAbove_) / kStreamRate;
    ++calls_;
    if (played_ < kFirstSeconds || calls_ <= kStartCalls) {
        // Where the fill's middle stands when playing starts is not the
        // drift's doing, and the fill a call finds shows it only through the
        // deliveries' sawtooth: the loop measures it first (the mean error
        // of these calls) and holds the fill there, then moves what it holds
        // to the target no faster than kReferenceSlew, so that the start
        // never plays far off pitch.
        reference_ += (error0 - reference_) / static_cast<double>(calls_);
        played_ += seconds;
        return;
    }
    reference_ -= std::clamp(reference_, -kReferenceSlew * seconds, kReferenceSlew * seconds);
    const double error = error0 - reference_;

    // The error's noise about its smoothed value (the sawtooth and the
    // jitter of the deliveries) sets the widest bandwidth that keeps the
    // trim quiet.
    const double deviation = error - smoothed_[kStages - 1];
    if (calls_ == kStartCalls + 1 || noise_ == 0.0)
        noise_ = deviation * deviation;
    noise_ += (deviation * deviation - noise_) * (1.0 - std::exp(-seconds / kNoiseSeconds));
    bandwidth_ = std::min(bandwidthAfter(played_), std::max(kNarrowHertz, quietBandwidth(noise_, seconds)));
    const double natural = kTwoPi * bandwidth_;
    played_ += seconds;

    const double smoothing = 1.0 - std::exp(-seconds * natural / kSmoothingPerRadian);
    double smoothed = error;
    for (double& stage : smoothed_) {
        stage += (smoothed - stage) * smoothing;
        smoothed = stage;
    }

    const double proportional = 2.0 * natural * smoothed;
    const double step = natural * natural * smoothed * seconds;
    // Anti-windup: the integrator moves only where the trim it gives stays
    // inside the bound, or back towards it.
    const double unbounded = integral_ + step + proportional;
    if (std::fabs(unbounded) <= kBound || (unbounded > 0.0) != (step > 0.0))
        integral_ = std::clamp(integral_ + step, -kBound, kBound);
    trim_ = std::clamp(integral_ + proportional, -kBound, kBound);
}

} // namespace DISTRHO
