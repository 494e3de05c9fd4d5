// What only the X11 editor window has: an X connection of its own, which
// the embedder watches for input (the VST3 view with the host's run loop).
#pragma once

namespace DISTRHO {

class UIExporter;

// The file descriptor of the UI's window's X connection, -1 when the UI has
// no window. When it is readable, call the exporter's processEvents.
int getConnectionFd(const UIExporter& exporter) noexcept;

} // namespace DISTRHO
