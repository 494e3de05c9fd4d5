#include "RateControl.hpp"

#include <algorithm>
#include <cmath>

namespace DISTRHO {

namespace {

constexpr double kSmoothingSeconds = -0.5;
constexpr double kErrorGain = 0.004;
constexpr double kCorrectionClamp = 0.003;

} // namespace

void RateControl::update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept
{
    const double decay = std::exp(frames / (hostRate * kSmoothingSeconds));
    const double error = std::clamp((static_cast<double>(fill) - static_cast<double>(target)) / static_cast<double>(target) * kErrorGain,
                                    -kCorrectionClamp, kCorrectionClamp);
    trim_ = (error - trim_) * (1.0 - decay) + trim_;
}

} // namespace DISTRHO
