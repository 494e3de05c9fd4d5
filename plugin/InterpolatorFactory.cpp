#include "InterpolatorFactory.hpp"

#include "SincInterpolator.hpp"

#include <cstring>

namespace DISTRHO {

std::optional<Kernel> kernelNamed(const char* name) noexcept
{
    if (name == nullptr)
        return std::nullopt;
    if (std::strcmp(name, "linear") == 0)
        return Kernel::Linear;
    if (std::strcmp(name, "sinc") == 0)
        return Kernel::Sinc;
    return std::nullopt;
}

std::unique_ptr<Interpolator> makeInterpolator(Kernel kernel, double hostRate)
{
    if (kernel == Kernel::Sinc)
        return std::make_unique<SincInterpolator>(hostRate);
    return std::make_unique<LinearInterpolator>();
}

unsigned rateStagesFor(Kernel kernel) noexcept
{
    return kernel == Kernel::Sinc ? 3 : 1;
}

} // namespace DISTRHO
