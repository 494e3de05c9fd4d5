// A Windows host's side of the screen for the editor's tests: a top-level
// window of the test's own, the thread's message loop, and the pixels of a
// window as the screen shows them.
#pragma once

#include "ScreenPicture.hpp"

#include <windows.h>

namespace lx4test {

// Dispatches the thread's messages (the editor's timer and paints among
// them) for the given time, as a host's message loop does.
void pumpMessages(DWORD milliseconds);

enum class CaptureWay { ScreenCopy, PrintWindow };

// The window's client area: copied from the window's DC (what the screen
// shows), or drawn by the window itself on request (PrintWindow).
Picture capture(HWND window, CaptureWay way);

// A host window for the editor: a top-level window of the test's own class,
// 1100 x 400 at the screen's origin.
class HostWindow {
public:
    // dpiAware: made by a thread that declared itself per-monitor DPI-aware,
    // as a DPI-aware host's windows are; otherwise DPI-unaware, which
    // Windows scales as a whole.
    explicit HostWindow(bool dpiAware = false);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return window_; }
    // The editor's window: the host window's one child.
    HWND child() const { return ::GetWindow(window_, GW_CHILD); }

private:
    HWND window_ = nullptr;
};

} // namespace lx4test
