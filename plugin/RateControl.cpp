/*
 * Each block's fill error passes through a chain of one-pole smoothers whose state carries over to
 * the next block.
 */
#include "RateControl.hpp"

#include <algorithm>
#include <cmath>

namespace DISTRHO {

namespace {

constexpr double kSmoothingSeconds = -0.5;
constexpr double kErrorGain = 0.004;
constexpr double kCorrectionClamp = 0.003;

} // namespace

RateControl::RateControl(unsigned stages) noexcept
    : stages_(std::clamp(stages, 1u, kMostStages))
{
}

void RateControl::reset() noexcept
{
    std::fill(stage_, stage_ + kMostStages, 0.0);
}

void RateControl::update(uint32_t fill, uint32_t target, uint32_t frames, double hostRate) noexcept
{
    // The negative constant makes this a decay: 480 frames at 48000 Hz give exp(-0.02), so a stage
    // moves about 2% towards its input.
    const double decay = std::exp(frames / (hostRate * kSmoothingSeconds));
    // Converting before subtracting keeps a low fill negative; `target` must not be zero.
    double input = std::clamp((static_cast<double>(fill) - static_cast<double>(target)) / static_cast<double>(target) * kErrorGain,
                              -kCorrectionClamp, kCorrectionClamp);
    for (unsigned i = 0; i < stages_; ++i) {
        stage_[i] = (input - stage_[i]) * (1.0 - decay) + stage_[i];
        input = stage_[i];
    }
}

} // namespace DISTRHO
