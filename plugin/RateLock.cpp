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
}

double RateLock::bandwidthAfter(double seconds) noexcept
{
    if (seconds <= kWideSeconds)
        return kWideHertz;
    return std::max(kNarrowHertz, kWideHertz * std::exp2(-(seconds - kWideSeconds) / kHalvingSeconds));
}

void RateLock::update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept
{
    if (frames == 0)
        return;
    const double seconds = frames / hostRate;
    const double natural = kTwoPi * bandwidthAfter(played_);
    played_ += seconds;

    const double smoothing = 1.0 - std::exp(-seconds * natural / kSmoothingPerRadian);
    double error = (static_cast<double>(fill) - static_cast<double>(target)) / kStreamRate;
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
