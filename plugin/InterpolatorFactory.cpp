/*
 * Compares names exactly, case included, to build a kernel and to size the rate trim's smoothing
 * to match it.
 */
#include "InterpolatorFactory.hpp"

#include "SincInterpolator.hpp"

#include <cstring>

namespace DISTRHO {

std::unique_ptr<Interpolator> makeInterpolator(const char* name, double hostRate)
{
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "linear") == 0)
        return std::make_unique<LinearInterpolator>();
    if (std::strcmp(name, "sinc") == 0)
        return std::make_unique<SincInterpolator>(hostRate);
    return nullptr;
}

unsigned rateStagesFor(const char* name)
{
    // An unknown or null name gets 1, though makeInterpolator returns no kernel for it.
    return name != nullptr && std::strcmp(name, "sinc") == 0 ? 3 : 1;
}

} // namespace DISTRHO
