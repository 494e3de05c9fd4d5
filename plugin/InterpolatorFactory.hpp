// The interpolation kernels, by kind, and the kinds by the names a choice
// made outside the code uses (an environment variable, a command line).
#pragma once

#include "Interpolation.hpp"

#include <memory>
#include <optional>

namespace DISTRHO {

enum class Kernel {
    Linear, // LinearInterpolator: the default
    Sinc,   // SincInterpolator: costs more, sounds cleaner
};

// The kernel of that name, as the resampler setting names its choices
// ("linear", "sinc"), exactly; none for any other name, or for no name.
std::optional<Kernel> kernelNamed(const char* name) noexcept;

// The kernel for the host rate; a sinc kernel builds its table here, so not
// on the audio thread.
std::unique_ptr<Interpolator> makeInterpolator(Kernel kernel, double hostRate);

// How many smoothing stages the rate trim runs with the kernel
// (RateControl): one for the linear kernel, the plain law; three for the
// sinc kernel, whose images lie far below what one stage lets the trim's
// ripple modulate.
unsigned rateStagesFor(Kernel kernel) noexcept;

} // namespace DISTRHO
