// The editor's window on Windows: a Win32 child window of the host's window,
// drawn with GDI+ through a back buffer. Windows hosts offer no run loop to
// plug-ins, so the window runs the toolkit's idle work itself from a 16 ms
// timer on the thread that created it (the host's UI thread).
#pragma once

#include <cstdint>

namespace DISTRHO {

class UI;

class Win32Window {
public:
    // Creates a visible child window of width x height device pixels at the
    // top left of parentWindow (an HWND), with its idle timer running. Check
    // isValid: with a parent that does not exist there is no window.
    // className names the window class (made unique per loaded module).
    Win32Window(UI& ui, uintptr_t parentWindow, unsigned int width, unsigned int height, const char* className);
    // Stops the timer and destroys the window (unless its parent took it
    // along already).
    ~Win32Window();

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    bool isValid() const noexcept;
    // The window's HWND.
    uintptr_t getNativeWindowHandle() const noexcept;
    // Always -1: the host's message loop delivers the window's events.
    int getConnectionFd() const noexcept;

    unsigned int getWidth() const noexcept;
    unsigned int getHeight() const noexcept;
    void setSize(unsigned int width, unsigned int height);

    // Paints now if a repaint is due. Messages arrive through the host's
    // message loop, not here.
    void processEvents();
    // The timer's tick: the UI's uiIdle, then a paint if one is due.
    void idle();

    // The toolkit's idle interval, in milliseconds.
    static constexpr unsigned int kIdleMilliseconds = 16;

private:
    struct PrivateData;
    PrivateData* const pData;

    // The window procedure's way to the window's data.
    friend struct Win32WindowProcedure;
};

} // namespace DISTRHO
