// A screen for lx4-host's editor window, and what a plug-in's view and other
// programs do on it, done by the test itself: windows of one colour inside
// the host's standing in for a view, the presses they receive, a window of
// another program over them, the window manager's close request. One side
// per platform (TestDesktop_linux.cpp: a private Xvfb and a connection of
// the test's own; TestDesktop_windows.cpp: Win32 under Wine on a private X
// server).
#pragma once

#include "lx4host/editor_window.hpp"
#include "lx4host/run_loop.hpp"
#include "ScreenPicture.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lx4test {

// A window the test made: an X11 window id or an HWND.
using TestWindow = std::uintptr_t;

struct ReceivedPress {
    bool down = false; // a press, or else a release
    unsigned button = 0; // 1: the primary
    int x = 0;
    int y = 0;
    TestWindow window = 0;
};

class TestDesktop {
public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    // Empty when the screen is there.
    const std::string& error() const { return error_; }

    // The host window's inside, as the test sees it.
    WindowSize windowSize(const lx4host::EditorWindow& window) const;

    // A window painted in colour (0xRRGGBB) inside parent (the host's
    // viewParent(), or another of these), on top of its siblings, that
    // records the presses it receives.
    TestWindow makeView(void* parent, int x, int y, int width, int height, std::uint32_t colour);
    void destroy(TestWindow window);
    // Paints part of a view over in another colour.
    void paint(TestWindow view, int x, int y, int width, int height, std::uint32_t colour);
    // A top-level window of another program over the rectangle of view.
    TestWindow cover(TestWindow view, int x, int y, int width, int height);

    // Runs the host's loop for the time given and returns the presses the
    // views received meanwhile.
    std::vector<ReceivedPress> pressesWhileRunning(lx4host::RunLoop& loop, std::chrono::milliseconds duration);

    // Asks the host's window to close, as the window manager does when the
    // user closes it.
    void askToClose(const lx4host::EditorWindow& window);

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
    std::string error_;
};

} // namespace lx4test
