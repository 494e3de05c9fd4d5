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
    if (ranDry_) {
        const double above = static_cast<double>(fill) - static_cast<double>(target);
        heldAbove_ = std::clamp(std::max(heldAbove_, above), 0.0, kMostHeldAbove);
        ranDry_ = false;
    }
    const double error0 = (static_cast<double>(fill) - static_cast<double>(target) - heldAbove_) / kStreamRate;
    if (played_ == 0.0)
        noise_ = kFirstNoise * kFirstNoise;
    const double deviation = error0 - smoothed_[kStages - 1];
    noise_ += (deviation * deviation - noise_) * (1.0 - std::exp(-seconds / kNoiseSeconds));
    bandwidth_ = std::min(bandwidthAfter(played_), std::max(kNarrowHertz, quietBandwidth(noise_, seconds)));
    const double natural = kTwoPi * bandwidth_;
    played_ += seconds;

    const double smoothing = 1.0 - std::exp(-seconds * natural / kSmoothingPerRadian);
    double error = error0;
    for (double& stage : smoothed_) {
        stage += (error - stage) * smoothing;
        error = stage;
    }

    const double proportional = 2.0 * natural * error;
    const double step = natural * natural * error * seconds;
    // Anti-windup: the integrator moves only where the trim it gives stays
    // inside the bound, or back towards it.
    const double unbounded = integral_ + step + proportional;
    if (std::fabs(unbounded) <= kBound || (unbounded > 0.0) != (step > 0.0))
        integral_ = std::clamp(integral_ + step, -kBound, kBound);
    trim_ = std::clamp(integral_ + proportional, -kBound, kBound);
}

} // namespace DISTRHO
