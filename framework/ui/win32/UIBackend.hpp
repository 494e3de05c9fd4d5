// The UI toolkit's drawing on Windows: GDI+. Each platform's build puts the
// folder of its own UIBackend.hpp on the include path; the toolkit's common
// code names only these types.
#pragma once

namespace Gdiplus {
class GpGraphics;
class GpBitmap;
} // namespace Gdiplus

namespace DISTRHO {

// What a paint draws into: a GDI+ graphics object in device pixels.
typedef Gdiplus::GpGraphics* NativeGraphics;
// An offscreen picture of the UI: a 32-bit ARGB GDI+ bitmap.
typedef Gdiplus::GpBitmap* NativeImage;

} // namespace DISTRHO
