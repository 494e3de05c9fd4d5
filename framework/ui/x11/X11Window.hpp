// The editor's window on X11: a child of the host's window, on an X
// connection of its own, drawn with Cairo.
#pragma once

#include <cstdint>

namespace DISTRHO {

class UI;

class X11Window {
public:
    // Connects to the X server named by $DISPLAY and creates a window of
    // width x height device pixels at the top left of parentWindow, with the
    // given application class name (WM_CLASS). Check isValid: without a
    // server, or with a parent that does not exist, there is no window.
    X11Window(UI& ui, uintptr_t parentWindow, unsigned int width, unsigned int height, const char* className);
    // Destroys the window (unless its parent took it along) and closes the
    // connection.
    ~X11Window();

    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    bool isValid() const noexcept;
    uintptr_t getNativeWindowHandle() const noexcept;
    // The X connection's file descriptor, for the host's run loop.
    int getConnectionFd() const noexcept;

    unsigned int getWidth() const noexcept;
    unsigned int getHeight() const noexcept;
    void setSize(unsigned int width, unsigned int height);

    // Handles every pending event without blocking (exposure, size, mouse
    // buttons) and paints once if anything needs it.
    void processEvents();
    // processEvents, with the UI's uiIdle run before painting.
    void idle();

    // The widget button number of an X button: 1 (left) stays 1, 3 (right)
    // becomes 2, 2 (middle) becomes 3, the others keep their number.
    static uint32_t widgetButton(unsigned int xButton) noexcept;

private:
    struct PrivateData;
    PrivateData* const pData;
};

} // namespace DISTRHO
