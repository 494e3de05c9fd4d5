// The UI toolkit's drawing on Linux: Cairo. Each platform's build puts the
// folder of its own UIBackend.hpp on the include path; the toolkit's common
// code names only these types.
#pragma once

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace DISTRHO {

// What a paint draws into: a Cairo context in device pixels.
typedef cairo_t* NativeGraphics;
// An offscreen picture of the UI: an ARGB32 Cairo image surface.
typedef cairo_surface_t* NativeImage;

} // namespace DISTRHO
