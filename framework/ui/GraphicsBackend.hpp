// What the toolkit's common code asks of the drawing backend beyond NanoVG.
#pragma once

#include "UIBackend.hpp"

#include <functional>

namespace DISTRHO {
namespace graphics {

// Saves the context's state and scales what follows by factor (none at 1).
// restoreScaled takes the token back and undoes both.
unsigned long saveScaled(NativeGraphics context, double factor);
void restoreScaled(NativeGraphics context, unsigned long token);

// A new image of width x height in which draw has drawn; the caller releases
// it as the backend's images are released (cairo_surface_destroy,
// GdipDisposeImage).
NativeImage renderToImage(unsigned int width, unsigned int height, const std::function<void(NativeGraphics)>& draw);

} // namespace graphics
} // namespace DISTRHO
