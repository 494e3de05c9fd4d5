// The editor in a host's window on Linux: an X window, whose connection and
// idle work the host's loop drives.
#include "format/editor_embedding.hpp"

#include "X11Window.hpp"

namespace DISTRHO {

bool editorIdlesFromTheHost() noexcept
{
    return true;
}

// The X server tells no scale factor of its own.
double platformScaleFactor(uintptr_t) noexcept
{
    return 1.0;
}

int editorEventFd(const UIExporter& editor) noexcept
{
    return getConnectionFd(editor);
}

} // namespace DISTRHO
