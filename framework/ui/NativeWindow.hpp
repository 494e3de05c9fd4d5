// The editor's window: a child of the host's window that shows one UI, in
// device pixels. One class for every platform; the build picks its
// implementation (x11/X11Window.cpp: its own X connection, drawn with Cairo;
// win32/Win32Window.cpp: a Win32 child window, drawn with GDI+).
//
// What drives it differs per platform and stays in that platform's files:
// - X11: the embedder watches the window's X connection (getConnectionFd in
//   x11/X11Window.hpp; on VST3 with the host's run loop) and calls
//   processEvents when it is readable, and idle from its own timer.
// - Windows: hosts offer plug-ins no run loop. The window's events come
//   through the host's message loop, and the window runs idle itself from a
//   timer of its own on the thread that created it (the host's UI thread).
#pragma once

#include <cstdint>

namespace DISTRHO {

class UI;

class NativeWindow {
public:
    // Creates a visible window of width x height device pixels at the top
    // left of parentWindow (an X window id, or an HWND) with the given
    // application class name (WM_CLASS on X11; on Windows the window class,
    // registered once per loaded module). Check isValid: without a display,
    // or with a parent that does not exist, there is no window.
    NativeWindow(UI& ui, uintptr_t parentWindow, unsigned int width, unsigned int height, const char* className);
    // Destroys the window (unless its parent took it along) and releases
    // what it holds.
    ~NativeWindow();

    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    bool isValid() const noexcept;
    // The window's X window id or HWND.
    uintptr_t getNativeWindowHandle() const noexcept;

    unsigned int getWidth() const noexcept;
    unsigned int getHeight() const noexcept;
    void setSize(unsigned int width, unsigned int height);
    // The window is made visible; a host may hide it and show it again.
    void setVisible(bool visible);

    // Handles what is pending (on X11 the connection's events: exposure,
    // size, mouse buttons) and paints once if anything needs it.
    void processEvents();
    // processEvents, with the UI's uiIdle run before painting.
    void idle();

    // How often idle runs: from the host's run loop on X11, from the
    // window's own timer on Windows.
    static constexpr unsigned int kIdleMilliseconds = 16;

    // Each platform's own part, for that platform's files alone.
    struct PrivateData;
    PrivateData& platform() const noexcept { return *pData; }

private:
    PrivateData* const pData;
};

} // namespace DISTRHO
