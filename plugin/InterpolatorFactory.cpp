/*
 * Turns a resampler choice's name into a kernel kind, and a kind into its interpolator and trim
 * smoothing stage count.
 */
#include "InterpolatorFactory.hpp"

#include "Settings.hpp"
#include "SincInterpolator.hpp"

namespace DISTRHO {

// The kinds stand in the order of the resampler setting's choices.
static_assert(static_cast<int>(Kernel::Linear) == static_cast<int>(Resampler::linear));
static_assert(static_cast<int>(Kernel::Sinc) == static_cast<int>(Resampler::sinc));

std::optional<Kernel> kernelNamed(const char* name) noexcept
{
    // A null name never reaches choiceIndex; it ends as -1, like an unknown one.
    const int choice = name != nullptr ? choiceIndex(definitionOf(SettingKey::resampler), name) : -1;
    if (choice < 0)
        return std::nullopt;
    // Unchecked cast: a choice added to the setting needs its own Kernel value and assertion
    // above.
    return static_cast<Kernel>(choice);
}

std::unique_ptr<Interpolator> makeInterpolator(Kernel kernel, double hostRate)
{
    if (kernel == Kernel::Sinc)
        return std::make_unique<SincInterpolator>(hostRate);
    return std::make_unique<LinearInterpolator>();
}

unsigned rateStagesFor(Kernel kernel) noexcept
{
    // Three is also RateControl::kMostStages, its upper limit.
    return kernel == Kernel::Sinc ? 3 : 1;
}

} // namespace DISTRHO
