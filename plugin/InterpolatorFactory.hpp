// The interpolation kernels by name, for a choice made outside the code (an
// environment variable, a test).
#pragma once

#include "Interpolation.hpp"

#include <memory>

namespace DISTRHO {

// "linear": LinearInterpolator; "sinc": SincInterpolator for the host rate
// (its table is built here, so not on the audio thread). Any other name, or
// none, gives no kernel: the caller decides what that means.
std::unique_ptr<Interpolator> makeInterpolator(const char* name, double hostRate);

// How many smoothing stages the rate trim runs with the kernel of that name
// (RateControl): one for "linear", the plain law; three for "sinc", whose
// images lie far below what one stage lets the trim's ripple modulate.
unsigned rateStagesFor(const char* name);

} // namespace DISTRHO
